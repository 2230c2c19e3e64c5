// SPDX-License-Identifier: GPL-3.0-or-later
// The [audit] group: the default file beside the program's data, and bad
// values named.
#include "app/audit_setup.h"

#include "common/error.h"
#include "tests/support/fixtures.h"

#include <gtest/gtest.h>

namespace {

// Parses the given text as one file named t.conf, with only the audit keys known and no other
// files, and reads the settings; any Error from parsing or reading reaches the caller.
tolvane::AuditSettings auditFrom(const QByteArray& file) {
    return tolvane::auditSettingsFrom(
        tolvane::config::Configuration::fromFiles(tolvane::config::KeyTable({tolvane::auditKeys()}), {},
                                                  tolvane::config::ConfigFile::parse(QStringLiteral("t.conf"), file)));
}

TEST(AuditSetup, DefaultsAndValues) {
    tolvane::testing::TempDataHome data;
    const tolvane::AuditSettings none = auditFrom({});
    // With no [audit] group the log lies under the temporary data home, and syslog is on.
    EXPECT_EQ(none.file, data.path() + "/tolvane/audit.log");
    EXPECT_TRUE(none.systemLog);

    const tolvane::AuditSettings set = auditFrom("[audit]\nfile = /var/log/tolvane/audit.log\nsyslog = off\n");
    EXPECT_EQ(set.file, "/var/log/tolvane/audit.log");
    EXPECT_FALSE(set.systemLog);

    // A relative file, a word that is not a bool and a misspelt key must each throw an Error whose
    // message names [audit].
    for (const char* bad : {"[audit]\nfile = audit.log\n", "[audit]\nsyslog = maybe\n", "[audit]\nfiel = /x\n"}) {
        try {
            auditFrom(bad);
            ADD_FAILURE() << bad << " was taken";
        } catch (const tolvane::Error& e) {
            EXPECT_NE(std::string(e.what()).find("[audit]"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
