// SPDX-License-Identifier: GPL-3.0-or-later
// The outbox on disk and the configuration file.
#include "common/error.h"
#include "hl7/hl7_config.h"
#include "hl7/outbox.h"
#include "hl7/referral_message.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

namespace tolvane::hl7 {
namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(18, 4, 5), QTimeZone::utc());

Outbox::Build message(const QString& name) {
    return [name](const QString& id) {
        ReferralPatient p;
        p.name = name;
        return buildReferralMessage(p, {}, id, kNow);
    };
}

QStringList files(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

TEST(Outbox, KeepsMessagesInOrderUnderTheirControlIds) {
    QTemporaryDir tmp;
    Outbox box(tmp.path() + QStringLiteral("/outbox"));
    EXPECT_EQ(box.count(), 0);
    EXPECT_TRUE(box.entries().empty());
    const QString a = box.add(message(QStringLiteral("A")), kNow);
    const QString b = box.add(message(QStringLiteral("B")), kNow);
    const QString c = box.add(message(QStringLiteral("C")), kNow);
    EXPECT_EQ(a, QStringLiteral("26121318040500000001"));
    EXPECT_EQ(b, QStringLiteral("26121318040500000002"));
    EXPECT_EQ(a.size(), 20);  // MSH-10's length in v2.4

    const auto entries = box.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].controlId, a);
    EXPECT_EQ(entries[1].controlId, b);
    EXPECT_EQ(entries[2].controlId, c);
    EXPECT_EQ(entries[0].message, message(QStringLiteral("A"))(a));  // stored exactly as built

    box.remove(entries[1]);
    const auto left = box.entries();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].controlId, a);
    EXPECT_EQ(left[1].controlId, c);
    EXPECT_EQ(box.count(), 2);
}

TEST(Outbox, NamesFilesBySequenceOnlyNeverByContent) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/outbox");
    Outbox box(dir);
    // A message whose every text tries to be a path.
    box.add([](const QString&) { return QByteArray("MSH|^~\\&|../../x|/etc/passwd|||||||../y\r"); }, kNow);
    EXPECT_EQ(files(dir), QStringList({".lock", "0000000000000001.er7", "sequence"}));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"outbox"});
}

TEST(Outbox, NeverIssuesAControlIdTwice) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/outbox");
    QSet<QString> ids;
    const auto addOne = [&] {
        Outbox box(dir);  // as a program started afresh
        const QString id = box.add(message(QStringLiteral("x")), kNow);
        EXPECT_FALSE(ids.contains(id)) << id.toStdString();
        ids.insert(id);
        return box;
    };
    // Across restarts, also once everything was sent.
    for (const auto& e : addOne().entries()) Outbox(dir).remove(e);
    addOne();
    addOne();
    // A lost sequence file: the waiting messages still hold the numbers.
    QFile::remove(dir + QStringLiteral("/sequence"));
    addOne();
    // A damaged one.
    QFile f(dir + QStringLiteral("/sequence"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("garbage");
    f.close();
    addOne();
    EXPECT_EQ(ids.size(), 5);
}

TEST(Outbox, IgnoresFilesItDidNotWrite) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/outbox");
    Outbox box(dir);
    const QString id = box.add(message(QStringLiteral("A")), kNow);
    // What a kill during a write leaves, and strangers.
    for (const char* name : {"0000000000000002.er7.aBcD12", "notes.er7", "1.er7", "sequence.XyZ123"}) {
        QFile f(dir + u'/' + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("MSH|^~\\&|x\r");
    }
    const auto entries = box.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].controlId, id);
    EXPECT_EQ(box.count(), 1);
    // The next message clears what killed writes left, and only that.
    box.add(message(QStringLiteral("B")), kNow);
    EXPECT_EQ(files(dir),
              QStringList({".lock", "0000000000000001.er7", "0000000000000002.er7", "1.er7", "notes.er7", "sequence"}));
}

TEST(Outbox, FailsWithAMessageWhenItCannotWrite) {
    QTemporaryDir tmp;
    QFile blocker(tmp.path() + QStringLiteral("/outbox"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the directory should be
    blocker.close();
    Outbox box(blocker.fileName());
    EXPECT_THROW(box.add(message(QStringLiteral("A")), kNow), Error);
}

TEST(Outbox, LivesUnderXdgDataHome) {
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(Outbox::defaultPath(), QStringLiteral("/srv/data/tolvane/outbox"));
    qputenv("XDG_DATA_HOME", "relative/dir");  // ignored, as XDG says
    EXPECT_EQ(Outbox::defaultPath(), QDir::homePath() + QStringLiteral("/.local/share/tolvane/outbox"));
    qputenv("XDG_DATA_HOME", previous);
}

TEST(Config, ReceiverAddress) {
    const struct {
        const char* text;
        const char* host;
        int port;
    } good[] = {
        {"127.0.0.1:2575", "127.0.0.1", 2575},
        {"engine.hospital.example:1", "engine.hospital.example", 1},
        {"[::1]:65535", "::1", 65535},
        {"[fe80::1]:2575", "fe80::1", 2575},
    };
    for (const auto& c : good) {
        const ReceiverAddress a = parseReceiverAddress(QString::fromLatin1(c.text));
        EXPECT_EQ(a.host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
    for (const char* bad : {"", "host", "host:", ":2575", "host:0", "host:65536", "host:25x", "::1:2575", "[::1]",
                            "a b:1", "host:2575/x"})
        EXPECT_THROW(parseReceiverAddress(QString::fromLatin1(bad)), Error) << bad;
}

TEST(Config, ReadsTheHl7Group) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/tolvane.conf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "[hl7]\n"
        "receiver=engine.example:2575\n"
        "sending_facility=Tolvane ER\n"
        "receiving_application=ENGINE\n"
        "receiving_facility=\"Taipei, Main\"\n"
        "referring_provider_id=D1234\n"
        "referring_provider_name=Lin, Mei\n"
        "[other]\n"
        "receiver=ignored:1\n");
    f.close();
    const Hl7Config c = loadHl7Config(path);
    ASSERT_TRUE(c.receiver);
    EXPECT_EQ(*c.receiver, (ReceiverAddress{QStringLiteral("engine.example"), 2575}));
    EXPECT_EQ(c.parties.sendingFacility, QStringLiteral("Tolvane ER"));
    EXPECT_EQ(c.parties.receivingApplication, QStringLiteral("ENGINE"));
    EXPECT_EQ(c.parties.receivingFacility, QStringLiteral("Taipei, Main"));
    EXPECT_EQ(c.parties.providerId, QStringLiteral("D1234"));
    EXPECT_EQ(c.parties.providerName, QStringLiteral("Lin, Mei"));  // unquoted comma kept
}

TEST(Config, MissingFileOrReceiverMeansNotConfigured) {
    QTemporaryDir tmp;
    EXPECT_FALSE(loadHl7Config(tmp.path() + QStringLiteral("/none.conf")).receiver);
    const QString path = tmp.path() + QStringLiteral("/tolvane.conf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[hl7]\nsending_facility=X\n");
    f.close();
    EXPECT_FALSE(loadHl7Config(path).receiver);
}

TEST(Config, BadReceiverIsAnError) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/tolvane.conf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[hl7]\nreceiver=engine.example\n");
    f.close();
    EXPECT_THROW(loadHl7Config(path), Error);
}

TEST(Config, LivesUnderXdgConfigHome) {
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/config");
    EXPECT_EQ(defaultConfigPath(), QStringLiteral("/srv/config/tolvane/tolvane.conf"));
    qputenv("XDG_CONFIG_HOME", "");
    EXPECT_EQ(defaultConfigPath(), QDir::homePath() + QStringLiteral("/.config/tolvane/tolvane.conf"));
    qputenv("XDG_CONFIG_HOME", previous);
}

}  // namespace
}  // namespace tolvane::hl7
