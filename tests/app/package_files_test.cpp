// SPDX-License-Identifier: GPL-3.0-or-later
// What the package installs beside the program agrees with the key tables:
// the commented /etc/tolvane/tolvane.conf, the manual page's configuration
// section and the examples for each group.

#include "app/audit_setup.h"
#include "app/program_config.h"
#include "fhir/fhir_config.h"
#include "hl7/hl7_config.h"
#include "record/record_settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <map>

namespace tolvane {
namespace {

// The source tree's root, fixed at build time; every file these tests read is taken from the
// checked-in tree under it.
const QString kSource = QStringLiteral(TOLVANE_SOURCE_DIR);

// A file that does not open records a failure naming its path but does not stop the test; the
// empty result then also fails the caller's comparison.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

TEST(PackageFiles, TheConffileIsTheTableWithEveryKeyCommented) {
    const QByteArray expected = commentedSystemFile().toUtf8();
    const QString path = kSource + QStringLiteral("/packaging/tolvane.conf");
    // When the packaged file differs, the text the tables give is written to the working directory
    // so the two can be compared, and the test stops there.
    if (contentOf(path) != expected) {
        const QString fresh = QDir::currentPath() + QStringLiteral("/tolvane.conf.expected");
        QFile out(fresh);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(expected);
        FAIL() << "packaging/tolvane.conf differs from the key tables; the file they give is " << fresh.toStdString();
    }
    // As the administrator's file it is good and sets nothing.
    const auto table = programKeyTable();
    // The expected text is given as the system file, with an empty user file: it must raise no
    // problem and leave every key of every group unset.
    const auto c = config::Configuration::fromFiles(
        table, config::ConfigFile::parse("/etc/tolvane/tolvane.conf", expected), config::ConfigFile());
    EXPECT_TRUE(c.problems().empty()) << configurationProblems(c).toStdString();
    for (const auto& g : table.groups())
        for (const auto& k : g.keys) EXPECT_FALSE(c.isSet(g.name, k.key)) << k.key.toStdString();
}

// The keys the manual page documents under each "The group .B [name]".
std::map<QString, QStringList> manualPageKeys() {
    const QStringList lines =
        QString::fromUtf8(contentOf(kSource + QStringLiteral("/packaging/man/tolvane.1.in"))).split(u'\n');
    // A group opens at a line that is exactly ".B [name]", with the name in lowercase letters and
    // digits; a key line starts with ".B", ".BI" or ".BR", then spaces, then a lowercase key and
    // "=", so ".BI port=" gives "port".
    static const QRegularExpression groupLine(QStringLiteral("^\\.B \\[([a-z0-9]+)\\]$"));
    static const QRegularExpression keyLine(QStringLiteral("^\\.B[IR]? +([a-z_]+)="));
    std::map<QString, QStringList> keys;
    QString group;
    for (const QString& line : lines) {
        if (const auto m = groupLine.match(line); m.hasMatch()) group = m.captured(1);
        // ".RE" closes the group, so key lines outside any group are not counted.
        if (line == u".RE") group.clear();
        if (const auto m = keyLine.match(line); m.hasMatch() && !group.isEmpty()) keys[group] << m.captured(1);
    }
    return keys;
}

TEST(PackageFiles, TheManualPageDocumentsEveryKeyOfEveryGroupInTableOrder) {
    const auto documented = manualPageKeys();
    const auto table = programKeyTable();
    for (const auto& g : table.groups()) {
        const auto it = documented.find(g.name);
        ASSERT_NE(it, documented.end()) << "tolvane.1 has no group [" << g.name.toStdString() << "]";
        // Joining both lists with spaces also checks order and duplicates: a key documented twice
        // or out of order makes the strings differ.
        EXPECT_EQ(it->second.join(u' ').toStdString(), g.keyNames().join(u' ').toStdString())
            << "[" << g.name.toStdString() << "] in tolvane.1";
    }
    // The reverse check: a group in the manual that has no table is also an error.
    for (const auto& [group, keys] : documented)
        EXPECT_TRUE(table.group(group)) << "tolvane.1 documents [" << group.toStdString() << "], which no table has";
}

TEST(PackageFiles, EachGroupHasAnExampleThatItsReaderTakes) {
    const auto table = programKeyTable();
    const QDir examples(kSource + QStringLiteral("/docs/examples"));
    for (const auto& g : table.groups()) {
        const QString path = examples.filePath(g.name + QStringLiteral(".conf"));
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        const auto file = config::ConfigFile::read(path);
        // The example goes in as the user's file over an empty system file, so only its own
        // entries are checked.
        const auto c = config::Configuration::fromFiles(table, config::ConfigFile(), file);
        EXPECT_TRUE(c.problems().empty()) << configurationProblems(c).toStdString();
        int set = 0;
        // The comparison adds 1 for each entry in this group and 0 otherwise. The test requires at
        // least one such entry, and no entry from any other group.
        for (const auto& e : file.entries()) set += e.group == g.name;
        EXPECT_GT(set, 0) << path.toStdString() << " sets nothing in [" << g.name.toStdString() << "]";
        EXPECT_EQ(set, int(file.entries().size())) << path.toStdString() << " sets keys of other groups";
        // The parts' own checks of keys that go together.
        if (g.name == u"record") {
            EXPECT_NO_THROW(recordSettingsFrom(c));
        } else if (g.name == u"hl7") {
            EXPECT_NO_THROW(hl7::hl7ConfigFrom(c));
        } else if (g.name == u"audit") {
            EXPECT_NO_THROW(auditSettingsFrom(c));
        } else if (g.name == u"fhir") {
            EXPECT_NO_THROW(fhir::fhirConfigFrom(c));
        }
    }
}

}  // namespace
}  // namespace tolvane
