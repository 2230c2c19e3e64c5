// SPDX-License-Identifier: GPL-3.0-or-later
// The [audit] group: the default file beside the program's data, and bad
// values named.
#include "app/audit_setup.h"

#include "common/error.h"
#include "tests/support/fixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(AuditSetup, DefaultsAndValues) {
    tolvane::testing::TempDataHome data;
    QTemporaryDir dir;
    const QString conf = dir.filePath("tolvane.conf");
    const tolvane::AuditSettings none = tolvane::loadAuditSettings(conf);
    EXPECT_EQ(none.file, data.path() + "/tolvane/audit.log");
    EXPECT_TRUE(none.systemLog);

    tolvane::testing::writeFile(conf, "[audit]\nfile = /var/log/tolvane/audit.log\nsyslog = false\n");
    const tolvane::AuditSettings set = tolvane::loadAuditSettings(conf);
    EXPECT_EQ(set.file, "/var/log/tolvane/audit.log");
    EXPECT_FALSE(set.systemLog);

    for (const char* bad : {"[audit]\nfile = audit.log\n", "[audit]\nsyslog = yes\n", "[audit]\nfiel = /x\n"}) {
        tolvane::testing::writeFile(conf, bad);
        try {
            tolvane::loadAuditSettings(conf);
            ADD_FAILURE() << bad << " was taken";
        } catch (const tolvane::Error& e) {
            EXPECT_NE(std::string(e.what()).find("[audit]"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
