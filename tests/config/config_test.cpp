// SPDX-License-Identifier: GPL-3.0-or-later

#include "config/config_paths.h"
#include "config/configuration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::config {
namespace {

using namespace std::chrono_literals;

KeyTable sampleTable() {
    const auto address = [](QStringView v) {
        return v.contains(u'.') || v.contains(u':') ? QString() : QStringLiteral("not an address");
    };
    return KeyTable({
        GroupSpec{"record",
                  "the record on port 21",
                  {key("allow", ValueType::List, "who may fetch").checkedBy(address),
                   key("listen", ValueType::List, "where to serve").checkedBy(address),
                   key("port", ValueType::Port, "plain TCP", "21").range(0, 65535)}},
        GroupSpec{"hl7",
                  "referrals",
                  {key("receiver", ValueType::HostPort, "MLLP receiver"),
                   key("tls", ValueType::Bool, "MLLP in TLS", "false"), key("ca_file", ValueType::Path, "CAs"),
                   key("ack_timeout", ValueType::Duration, "wait", "30s").range(1, 3600),
                   key("priority", ValueType::Choice, "RF1-2", "S").oneOf({"S", "A", "R"})}},
    });
}

Configuration fromText(const QByteArray& user, const QByteArray& system = {}) {
    return Configuration::fromFiles(sampleTable(), ConfigFile::parse(QStringLiteral("/etc/t.conf"), system),
                                    ConfigFile::parse(QStringLiteral("/home/op/t.conf"), user));
}

TEST(ConfigValues, Grammar) {
    for (const char* yes : {"true", "yes", "on", "1", "TRUE", " Yes "}) EXPECT_EQ(parseBool(QString(yes)), true) << yes;
    for (const char* no : {"false", "no", "off", "0"}) EXPECT_EQ(parseBool(QString(no)), false) << no;
    for (const char* bad : {"", "ture", "2", "y"}) EXPECT_FALSE(parseBool(QString(bad))) << bad;

    EXPECT_EQ(parseDuration(u"30s"), std::chrono::milliseconds(30s));
    EXPECT_EQ(parseDuration(u"2min"), std::chrono::milliseconds(2min));
    EXPECT_EQ(parseDuration(u"45"), std::chrono::milliseconds(45s));
    EXPECT_EQ(parseDuration(u"250ms"), 250ms);
    for (const char* bad : {"", "s", "1.5s", "-3s", "3 sec", "10d"}) EXPECT_FALSE(parseDuration(QString(bad))) << bad;

    EXPECT_EQ(parseHostPort(u"hospital.example:2575"), (HostPort{QStringLiteral("hospital.example"), 2575}));
    EXPECT_EQ(parseHostPort(u"[fd00::1]:2575"), (HostPort{QStringLiteral("fd00::1"), 2575}));
    for (const char* bad : {"", "host", "host:0", "host:65536", "fd00::1:2575", "a b:1", "host:port", "h:1,h:2"})
        EXPECT_FALSE(parseHostPort(QString(bad))) << bad;

    EXPECT_EQ(parseList(u" a, b ,c"), (QStringList{"a", "b", "c"}));
    for (const char* bad : {"", "a,,b", "a,", " , "}) EXPECT_FALSE(parseList(QString(bad))) << bad;
}

struct RefusalCase {
    const char* name;
    const char* user;
    const char* expected;  // the problem's text, whole
    const char* governs;   // the group left unusable; "" for every group
};

class ConfigRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ConfigRefusals, NamePlaceGroupAndKeyAndLeaveTheGroupUnusable) {
    const RefusalCase& c = GetParam();
    const Configuration config = fromText(c.user);
    ASSERT_EQ(config.problems().size(), 1u);
    EXPECT_EQ(config.problems()[0].text().toStdString(), c.expected);
    const QString governs = QString::fromUtf8(c.governs);
    for (const QString& group : {QStringLiteral("record"), QStringLiteral("hl7")})
        EXPECT_EQ(config.usable(group), !governs.isEmpty() && group != governs) << group.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EveryForm, ConfigRefusals,
    ::testing::Values(
        RefusalCase{"UnknownKeyWithSuggestion", "[hl7]\ntsl = true\n",
                    "/home/op/t.conf:2: unknown key \"tsl\" in [hl7] (did you mean \"tls\"?)", "hl7"},
        RefusalCase{"MisspeltPathKey", "[hl7]\nca_flie = /etc/ca.pem\n",
                    "/home/op/t.conf:2: unknown key \"ca_flie\" in [hl7] (did you mean \"ca_file\"?)", "hl7"},
        RefusalCase{"KeyOfAnotherGroup", "[hl7]\nallow = 127.0.0.1\n",
                    "/home/op/t.conf:2: unknown key \"allow\" in [hl7] (\"allow\" belongs in [record])", "hl7"},
        RefusalCase{"GroupInOtherCase", "[Record]\nallow = 127.0.0.1\n",
                    "/home/op/t.conf:1: unknown group [Record] (did you mean [record]?)", "record"},
        RefusalCase{"MisspeltGroup", "[records]\nallow = 127.0.0.1\n",
                    "/home/op/t.conf:1: unknown group [records] (did you mean [record]?)", "record"},
        RefusalCase{"GroupNothingLike", "[window]\n", "/home/op/t.conf:1: unknown group [window]", ""},
        RefusalCase{"KeyOutsideAnyGroup", "allow = 127.0.0.1\n[record]\n",
                    "/home/op/t.conf:1: key \"allow\" outside any [group]", ""},
        RefusalCase{"KeyGivenTwice", "[record]\nallow = 127.0.0.1\nallow = 0.0.0.0/0\n",
                    "/home/op/t.conf:3: key \"allow\" given twice in [record]", "record"},
        RefusalCase{"NotAKeyLine", "[record]\nallow 127.0.0.1\n",
                    "/home/op/t.conf:2: not a [group], a key = value or a comment", "record"},
        RefusalCase{"BadBoolean", "[hl7]\ntls = ture\n",
                    "/home/op/t.conf:2: [hl7] tls = \"ture\": not true or false (also yes/no, on/off, 1/0)", "hl7"},
        RefusalCase{"BadHostPort", "[hl7]\nreceiver = hospital\n",
                    "/home/op/t.conf:2: [hl7] receiver = \"hospital\": not HOST:PORT (IPv6 as [ADDRESS]:PORT)", "hl7"},
        RefusalCase{"BadListItem", "[record]\nallow = 10.0.0.0/8, office\n",
                    "/home/op/t.conf:2: [record] allow = \"10.0.0.0/8, office\": \"office\": not an address", "record"},
        RefusalCase{"EmptyList", "[record]\nallow =\n",
                    "/home/op/t.conf:2: [record] allow = \"\": a list with an empty item", "record"},
        RefusalCase{"DurationOutOfRange", "[hl7]\nack_timeout = 2h\n",
                    "/home/op/t.conf:2: [hl7] ack_timeout = \"2h\": not a duration from 1 s to 3600 s (such as 30s or "
                    "2min)",
                    "hl7"},
        RefusalCase{"ChoiceInOtherCase", "[hl7]\npriority = s\n",
                    "/home/op/t.conf:2: [hl7] priority = \"s\": not one of S, A, R", "hl7"},
        RefusalCase{"RelativePath", "[hl7]\nca_file = ca.pem\n",
                    "/home/op/t.conf:2: [hl7] ca_file = \"ca.pem\": not an absolute path", "hl7"},
        RefusalCase{"LockingFromTheOperatorsFile", "[locked]\nkeys = record.allow\n",
                    "/home/op/t.conf:2: [locked] is for the administrator's file /etc/tolvane/tolvane.conf only", ""}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(Configuration, OperatorOverridesAdministratorKeyByKeyAndDefaultsFillTheRest) {
    const Configuration c = fromText("[hl7]\ntls = yes\n", "# site\n[hl7]\nreceiver = h:2575\ntls = false\n");
    EXPECT_TRUE(c.problems().empty());
    EXPECT_EQ(c.hostPort("hl7", "receiver"), (HostPort{QStringLiteral("h"), 2575}));
    EXPECT_EQ(c.value("hl7", "receiver").origin, Origin::System);
    EXPECT_TRUE(c.flag("hl7", "tls"));
    EXPECT_EQ(c.value("hl7", "tls").origin, Origin::User);
    EXPECT_EQ(c.duration("hl7", "ack_timeout"), 30s);
    EXPECT_EQ(c.value("hl7", "ack_timeout").origin, Origin::Default);
    EXPECT_EQ(c.number("record", "port"), 21);
    EXPECT_TRUE(c.list("record", "allow").isEmpty());
    EXPECT_THROW(c.text("record", "alow"), Error);
}

TEST(Configuration, LockedKeyKeepsTheAdministratorsValueAndSaysSo) {
    const Configuration c = fromText("[record]\nallow = 0.0.0.0/0\nport = 2100\n",
                                     "[locked]\nkeys = record.allow, hl7.tls\n[record]\nallow = 127.0.0.1\n");
    EXPECT_EQ(c.list("record", "allow"), QStringList{"127.0.0.1"});
    EXPECT_EQ(c.number("record", "port"), 2100);
    EXPECT_TRUE(c.isLocked("record", "allow"));
    EXPECT_TRUE(c.isLocked("hl7", "tls"));
    EXPECT_FALSE(c.isLocked("record", "port"));
    ASSERT_EQ(c.problems().size(), 1u);
    EXPECT_EQ(c.problems()[0].text(),
              "/home/op/t.conf:2: [record] allow is locked by the administrator; this value is not used");
    EXPECT_TRUE(c.usable("record"));  // the override changed nothing
}

TEST(Configuration, LockOfAnUnknownKeyIsRefused) {
    const Configuration c = fromText({}, "[locked]\nkeys = record.alow\n");
    ASSERT_EQ(c.problems().size(), 1u);
    EXPECT_EQ(c.problems()[0].text(), "/etc/t.conf:2: [locked] keys: \"record.alow\" is not GROUP.KEY of a known key");
    EXPECT_FALSE(c.usable("record"));
}

TEST(Configuration, ErrorAtNamesWhereTheValueCameFrom) {
    const Configuration c = fromText("[hl7]\n\nreceiver = h:1\n");
    EXPECT_STREQ(c.errorAt("hl7", "receiver", "needs tls").what(), "/home/op/t.conf:3: [hl7] receiver: needs tls");
    EXPECT_STREQ(c.errorAt("hl7", "tls", "needed").what(), "[hl7] tls: needed");
}

class ConfigFiles : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    void write(const QString& file, const QByteArray& content) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QTemporaryDir dir;
};

TEST_F(ConfigFiles, MissingMeansDefaultsButUnreadableIsRefused) {
    const ConfigFile missing = ConfigFile::read(path("none.conf"));
    EXPECT_FALSE(missing.exists());
    EXPECT_TRUE(missing.problems().empty());

    ASSERT_EQ(::symlink(path("gone.conf").toUtf8().constData(), path("dangling.conf").toUtf8().constData()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const ConfigFile dangling = ConfigFile::read(path("dangling.conf"));
    const ConfigFile folder = ConfigFile::read(path("folder"));
    ASSERT_EQ(dangling.problems().size(), 1u);
    EXPECT_EQ(dangling.problems()[0].text(), path("dangling.conf") + ": cannot be read: a link to nothing");
    ASSERT_EQ(folder.problems().size(), 1u);
    EXPECT_EQ(folder.problems()[0].text(), path("folder") + ": cannot be read: not a regular file");
}

TEST_F(ConfigFiles, AFileInAFolderThatCannotBeSearchedIsRefused) {
    if (::geteuid() == 0) GTEST_SKIP() << "root searches and reads everything";
    ASSERT_TRUE(QDir(dir.path()).mkdir("closed"));
    write(path("closed/tolvane.conf"), "[record]\nallow = 127.0.0.1\n");
    ASSERT_EQ(::chmod(path("closed").toUtf8().constData(), 0), 0);
    const ConfigFile closed = ConfigFile::read(path("closed/tolvane.conf"));
    ::chmod(path("closed").toUtf8().constData(), 0700);
    ASSERT_EQ(closed.problems().size(), 1u);
    EXPECT_EQ(closed.problems()[0].text(), path("closed/tolvane.conf") + ": cannot be read: Permission denied");
}

TEST_F(ConfigFiles, AnUnreadableOperatorFileLeavesNoGroupUsable) {
    ASSERT_EQ(::symlink(path("gone.conf").toUtf8().constData(), path("user.conf").toUtf8().constData()), 0);
    write(path("system.conf"), "[record]\nallow = 127.0.0.1\n");
    const Configuration c = Configuration::load(sampleTable(), path("system.conf"), path("user.conf"));
    EXPECT_FALSE(c.usable("record"));
    EXPECT_FALSE(c.usable("hl7"));
}

TEST(ConfigPaths, TheOperatorsFileLivesUnderXdgConfigHome) {
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(userConfigPath(), QStringLiteral("/srv/config/tolvane/tolvane.conf"));
    qputenv("XDG_CONFIG_HOME", "relative/dir");  // ignored, as XDG says
    EXPECT_EQ(userConfigPath(), QDir::homePath() + QStringLiteral("/.config/tolvane/tolvane.conf"));
    qputenv("XDG_CONFIG_HOME", previous);
    EXPECT_EQ(systemConfigPath(), QStringLiteral("/etc/tolvane/tolvane.conf"));
}

TEST(ConfigEdits, KeepEveryOtherByte) {
    const QByteArray original =
        "# The administrator's notes\r\n[record]\r\nallow   =   10.0.0.0/8   \r\n; keep this\r\n\r\n[hl7]\r\n"
        "tls = false\r\n";
    ConfigFile file = ConfigFile::parse(QStringLiteral("t.conf"), original);
    EXPECT_EQ(file.content(), original);  // read and written back untouched

    file.set("record", "allow", "10.1.0.0/16");
    EXPECT_EQ(file.content(), QByteArray(original).replace("10.0.0.0/8   ", "10.1.0.0/16"));

    file.set("record", "port", "2100");  // after the group's last key, before its comment
    file.set("hl7", "receiver", "h:2575");
    file.set("audit", "syslog", "false");  // a new group at the end
    EXPECT_EQ(file.content(),
              "# The administrator's notes\r\n[record]\r\nallow   =   10.1.0.0/16\r\nport = 2100\r\n; keep this\r\n"
              "\r\n[hl7]\r\ntls = false\r\nreceiver = h:2575\r\n\n[audit]\nsyslog = false\n");
    file.remove("record", "port");
    file.remove("hl7", "receiver");
    file.remove("audit", "syslog");
    EXPECT_EQ(file.content(), QByteArray(original).replace("10.0.0.0/8   ", "10.1.0.0/16") + "\n[audit]\n");
    EXPECT_TRUE(file.problems().empty());
}

}  // namespace
}  // namespace tolvane::config
