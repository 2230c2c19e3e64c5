// SPDX-License-Identifier: GPL-3.0-or-later
// The outbox on disk and the configuration file.
#include "hl7/outbox.h"

#include "common/error.h"
#include "config/configuration.h"
#include "hl7/hl7_config.h"
#include "hl7/referral_message.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <memory>
#include <sched.h>
#include <sys/mount.h>

namespace tolvane::hl7 {
namespace {

// Fixed instant passed to every add and build here, so control ids are predictable: the ids
// expected below start with 261213180405, which is this instant as two-digit year, month, day,
// hour, minute and second.
const QDateTime kNow(QDate(2026, 12, 13), QTime(18, 4, 5), QTimeZone::utc());

// The returned callable receives the control id the outbox chooses and builds a referral for a
// patient with only a name. The same name and id give the same bytes, so tests can compare a
// stored message with a rebuild.
Outbox::Build message(const QString& name) {
    return [name](const QString& id) {
        Patient p;
        p.name = name;
        return buildReferralMessage(p, {}, id, kNow);
    };
}

// Hidden files are listed too, so the outbox's .lock file and any .NAME.new leftovers show up.
// Subdirectories are not listed, and the result is sorted by name.
QStringList files(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

TEST(Outbox, KeepsMessagesInOrderUnderTheirControlIds) {
    QTemporaryDir tmp;
    Outbox box(tmp.path() + QStringLiteral("/outbox"));
    EXPECT_EQ(box.count(), 0);
    EXPECT_TRUE(box.entries().empty());
    const QString a = box.add(message(QStringLiteral("A")), kNow);
    const QString b = box.add(message(QStringLiteral("B")), kNow);
    const QString c = box.add(message(QStringLiteral("C")), kNow);
    // Traced for the first add: 261213180405 comes from kNow, then the sequence number 1 padded to
    // eight digits, 00000001. The second add differs only in that counter.
    EXPECT_EQ(a, QStringLiteral("26121318040500000001"));
    EXPECT_EQ(b, QStringLiteral("26121318040500000002"));
    EXPECT_EQ(a.size(), 20);  // MSH-10's length in v2.4

    const auto entries = box.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].controlId, a);
    EXPECT_EQ(entries[1].controlId, b);
    EXPECT_EQ(entries[2].controlId, c);
    // Rebuilding with the same name and id must give the stored bytes exactly, so the outbox keeps
    // what the build returned and adds nothing.
    EXPECT_EQ(entries[0].message, message(QStringLiteral("A"))(a));  // stored exactly as built

    // Removing the middle entry keeps the other two in their order and lowers the count from 3 to
    // 2.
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
    // The one file the message produced is named from its sequence number alone, sixteen digits
    // plus .er7, next to the .lock and sequence files. None of the ../ and /etc texts in the
    // message shows up in a name.
    EXPECT_EQ(files(dir), QStringList({".lock", "0000000000000001.er7", "sequence"}));
    // Nothing was created beside the outbox directory either, so no path in the message reached
    // outside it.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"outbox"});
}

TEST(Outbox, NeverIssuesAControlIdTwice) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/outbox");
    QSet<QString> ids;
    // Each call builds a new Outbox on the same directory, as a fresh start would, adds one
    // message, checks its id against all earlier ones, and returns the box so its entries can be
    // read.
    const auto addOne = [&] {
        Outbox box(dir);  // as a program started afresh
        const QString id = box.add(message(QStringLiteral("x")), kNow);
        EXPECT_FALSE(ids.contains(id)) << id.toStdString();
        ids.insert(id);
        return box;
    };
    // Across restarts, also once everything was sent.
    for (const auto& e : addOne().entries()) Outbox(dir).remove(e);
    // The outbox is empty at this point, yet the next id must still be new, so the sequence must
    // not be derived from the waiting messages alone.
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
    // Five adds give five distinct ids.
    EXPECT_EQ(ids.size(), 5);
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    // A failed ASSERT here returns only from this helper, so the calling test goes on and reports
    // the failure afterwards.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Outbox, IgnoresFilesItDidNotWriteAndCleansOnlyItsOwn) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/outbox");
    Outbox box(dir);
    const QString id = box.add(message(QStringLiteral("A")), kNow);
    // What a kill during a write leaves (.NAME.new), and files of others:
    // a user's backups, names in QSaveFile's form, strangers.
    const QStringList ours{".0000000000000002.er7.new", ".sequence.new", ".0000000000000001.held.new"};
    const QStringList theirs{"0000000000000002.er7.aBcD12", "notes.er7", "1.er7", "sequence.backup", "sequence.XyZ123",
                             ".sequence.new.keep"};
    for (const QString& name : ours + theirs) writeFile(dir + u'/' + name, "MSH|^~\\&|x\r");
    // Only the message written by add counts; neither the leftovers nor the foreign files become
    // entries.
    const auto entries = box.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].controlId, id);
    EXPECT_EQ(box.count(), 1);
    // At start (ReferralSender::start) and before each new message, what
    // killed writes left goes, and only that.
    const auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    // removeLeftovers deletes exactly the three names in ours, and every name in theirs survives.
    box.removeLeftovers();
    EXPECT_EQ(sorted(files(dir)), sorted(theirs + QStringList{".lock", "0000000000000001.er7", "sequence"}));
    // The leftovers are written again to check that add clears them as well.
    for (const QString& name : ours) writeFile(dir + u'/' + name, "x");
    box.add(message(QStringLiteral("B")), kNow);
    // B is expected under number 3, beside the untouched foreign files, with no .new file left.
    QStringList expected = theirs + QStringList{".lock", "0000000000000001.er7", "0000000000000003.er7", "sequence"};
    expected.sort();
    QStringList present = files(dir);
    present.sort();
    EXPECT_EQ(present, expected);
}

TEST(Outbox, MovesDamagedFilesToQuarantineAndGoesOnWithTheNext) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/outbox");
    Outbox box(dir);
    const QString first = box.add(message(QStringLiteral("A")), kNow);
    const QString second = box.add(message(QStringLiteral("B")), kNow);
    // An empty file at the head, a damaged one behind it.
    writeFile(dir + QStringLiteral("/0000000000000001.er7"), "");
    // The explicit length keeps the leading NUL byte. Built from the pointer alone, the array
    // would stop there and be empty.
    const QByteArray garbage("\x00\x01garbage", 9);
    writeFile(dir + QStringLiteral("/0000000000000002.er7"), garbage);
    // Adding C and then asking for the head moves both damaged files aside, so the head is C and
    // the count is 1, not 3.
    const QString third = box.add(message(QStringLiteral("C")), kNow);
    const auto head = box.head();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->controlId, third);
    EXPECT_EQ(box.count(), 1);
    // The quarantine directory is a sibling of the outbox, in the same parent directory.
    const QString quarantine = tmp.path() + QStringLiteral("/quarantine");
    EXPECT_EQ(box.quarantineDirectory(), quarantine);
    EXPECT_EQ(QDir(quarantine).entryList(QDir::Files, QDir::Name),
              QStringList({"0000000000000001.er7", "0000000000000002.er7"}));
    // A quarantined file keeps its content byte for byte, NUL included.
    EXPECT_EQ(contentOf(quarantine + QStringLiteral("/0000000000000002.er7")), garbage);
    // Their numbers are still taken.
    EXPECT_NE(box.add(message(QStringLiteral("D")), kNow), first);
    EXPECT_NE(first, second);
}

TEST(Outbox, HeldAndRejectedMessagesKeepTheirReasons) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/outbox");
    Outbox box(dir);
    const QString a = box.add(message(QStringLiteral("A")), kNow);
    box.add(message(QStringLiteral("B")), kNow);
    auto head = box.head();
    ASSERT_TRUE(head);
    // The hold and its reason are written to disk: a new Outbox on the same directory reads both
    // back.
    box.hold(*head, QStringLiteral("Try again later"));
    head = Outbox(dir).head();  // as a program started afresh sees it
    ASSERT_TRUE(head);
    EXPECT_TRUE(head->held);
    EXPECT_EQ(head->heldReason, QStringLiteral("Try again later"));
    // The entry taken from the fresh Outbox works with the first box too, since both stand for the
    // same files.
    box.release(*head);
    EXPECT_FALSE(box.head()->held);

    // Rejecting moves the message into rejected/, beside the outbox, with its reason in a .reason
    // file ending in a newline. Only B stays in the outbox.
    box.reject(*head, QStringLiteral("AR: Unknown patient"));
    EXPECT_EQ(box.count(), 1);
    const QString rejected = tmp.path() + QStringLiteral("/rejected");
    EXPECT_EQ(QDir(rejected).entryList(QDir::Files, QDir::Name),
              QStringList({"0000000000000001.er7", "0000000000000001.reason"}));
    // The rejected copy is the message exactly as it was built for id a.
    EXPECT_EQ(contentOf(rejected + QStringLiteral("/0000000000000001.er7")), message(QStringLiteral("A"))(a));
    EXPECT_EQ(contentOf(rejected + QStringLiteral("/0000000000000001.reason")), QByteArray("AR: Unknown patient\n"));
}

TEST(Outbox, OneProgramSendsAtATime) {
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/outbox");
    // Kept in a unique_ptr so the first holder can be destroyed mid-test, as a program that ends.
    auto first = std::make_unique<OutboxSendLock>(dir);
    OutboxSendLock second(dir);
    EXPECT_TRUE(first->tryAcquire());
    EXPECT_FALSE(second.tryAcquire());
    // Destroying the first lock frees it, and the second acquires it on its next try.
    first.reset();  // the first program ends
    EXPECT_TRUE(second.tryAcquire());
}

// A small tmpfs, mounted in a mount namespace of this test's own, stands
// for a disk that fills up.
class SmallDisk {
public:
    // Each step that fails leaves mounted_ false, and the test using SmallDisk then skips instead
    // of failing.
    SmallDisk() {
        if (::unshare(CLONE_NEWNS) != 0) return;
        // Makes every mount in the new namespace private, recursively, so the tmpfs mounted next
        // does not propagate to the namespace the test started in.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, "size=128k,mode=0700") == 0;
    }
    // MNT_DETACH unmounts even while files are still open. The destructor body runs before the
    // members are destroyed, so the tmpfs is gone before QTemporaryDir removes the directory.
    ~SmallDisk() {
        if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }
    // Fills the disk until `room` bytes are left (to a page).
    void fill(qsizetype room) {
        // An earlier filler is removed first, so each fill starts from the space the outbox alone
        // uses.
        QFile::remove(path() + QStringLiteral("/filler"));
        QFile filler(path() + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray page(4096, 'f');
        // With no buffering, each write goes straight to the file. The loop stops at the first
        // short or failed write, which is when the tmpfs is full.
        while (filler.write(page) == page.size()) {}
        filler.close();
        // Shrinking the filler frees room bytes; with room 8192 it gives back two pages. std::max
        // keeps the size from going below zero.
        filler.resize(std::max<qint64>(0, filler.size() - room));
    }
    void empty() { QFile::remove(path() + QStringLiteral("/filler")); }

private:
    // Declared before mounted_, so the directory exists before the mount and is removed only after
    // the destructor body has unmounted it.
    QTemporaryDir dir_;
    bool mounted_ = false;
};

TEST(Outbox, AFullDiskRefusesTheReferralAndStoresNothingHalf) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a tmpfs in a mount namespace of its own";
    const QString dir = disk.path() + QStringLiteral("/outbox");
    Outbox box(dir);
    const QString first = box.add(message(QStringLiteral("A")), kNow);
    // Larger than the room left below.
    const Outbox::Build big = [](const QString& id) {
        Patient p;
        p.observation = QString(40000, u'x');
        return buildReferralMessage(p, {}, id, kNow);
    };

    struct Case {
        const char* name;
        qsizetype room;
        QByteArray sequence;  // the sequence file afterwards: always a whole number
    };
    // Traced: with room 0 not even the sequence file can grow, so it still reads 1 from the first
    // add. With 8192 bytes free the number 2 is written, but the message is not stored, so 2 is
    // used up.
    for (const Case& c : {Case{"no room at all", 0, "1\n"}, Case{"room for the number only", 8192, "2\n"}}) {
        SCOPED_TRACE(c.name);
        disk.fill(c.room);
        try {
            box.add(big, kNow);
            ADD_FAILURE() << "stored on a full disk";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "cannot store the referral: disk full");
        }
        EXPECT_EQ(contentOf(dir + QStringLiteral("/sequence")), c.sequence);
        // No temporary file and no partial .er7 file remains after either failure.
        EXPECT_EQ(files(dir), QStringList({".lock", "0000000000000001.er7", "sequence"}));  // nothing half-written
        const auto entries = box.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].controlId, first);
    }
    // Once there is room again the next referral is stored whole, under a
    // number not issued before.
    disk.empty();
    const QString next = box.add(big, kNow);
    EXPECT_NE(next, first);
    const auto entries = box.entries();
    ASSERT_EQ(entries.size(), 2u);
    // The stored message equals a rebuild for its id, so it was written whole.
    EXPECT_EQ(entries[1].message, big(next));
}

TEST(Outbox, FailsWithAMessageWhenItCannotWrite) {
    QTemporaryDir tmp;
    QFile blocker(tmp.path() + QStringLiteral("/outbox"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the directory should be
    blocker.close();
    // Constructing on the blocked path must not throw; EXPECT_THROW covers only the add that
    // follows.
    Outbox box(blocker.fileName());
    EXPECT_THROW(box.add(message(QStringLiteral("A")), kNow), Error);
}

TEST(Outbox, LivesUnderXdgDataHome) {
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(Outbox::defaultPath(), QStringLiteral("/srv/data/tolvane/outbox"));
    // A relative XDG_DATA_HOME falls back to .local/share under the home directory, as the XDG
    // Base Directory rules require.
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
    // An IPv6 host is written in brackets, which the parsed host no longer has; accepted ports run
    // from 1 to 65535.
    for (const auto& c : good) {
        const ReceiverAddress a = parseReceiverAddress(QString::fromLatin1(c.text));
        EXPECT_EQ(a.host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(a.port, c.port) << c.text;
    }
    // Each bad text breaks one rule: no port, an empty port, an empty host, port 0 or 65536, a
    // non-digit in the port, an IPv6 host without brackets, brackets without a port, a space in
    // the host, or text after the port.
    for (const char* bad : {"", "host", "host:", ":2575", "host:0", "host:65536", "host:25x", "::1:2575", "[::1]",
                            "a b:1", "host:2575/x"})
        EXPECT_THROW(parseReceiverAddress(QString::fromLatin1(bad)), Error) << bad;
}

// Parses the text as a file named t.conf against a key table holding only hl7Keys(), then converts
// the result, so each test sees the errors and defaults for exactly its text.
Hl7Config hl7From(const QByteArray& file) {
    return hl7ConfigFrom(config::Configuration::fromFiles(config::KeyTable({hl7Keys()}), {},
                                                          config::ConfigFile::parse(QStringLiteral("t.conf"), file)));
}

TEST(Config, ReadsTheHl7Group) {
    const Hl7Config c = hl7From(
        "[hl7]\n"
        "receiver=engine.example:2575\n"
        "sending_facility=Tolvane ER\n"
        "receiving_application=ENGINE\n"
        "receiving_facility=\"Taipei, Main\"\n"
        "referring_provider_id=D1234\n"
        "referring_provider_name=Lin, Mei\n"
        "priority=A\n"
        "patient_id_authority=TPE-HOSP\n"
        "station=er-desk-1\n"
        "ack_timeout=90\n"
        "tls=true\n"
        "ca_file=/etc/tolvane/hospital-ca.pem\n"
        "client_certificate=/etc/tolvane/desk.pem\n"
        "client_key=/etc/tolvane/desk.key\n");
    ASSERT_TRUE(c.receiver);
    EXPECT_EQ(*c.receiver, (ReceiverAddress{QStringLiteral("engine.example"), 2575}));
    EXPECT_EQ(c.parties.sendingFacility, QStringLiteral("Tolvane ER"));
    EXPECT_EQ(c.parties.receivingApplication, QStringLiteral("ENGINE"));
    // The quotes around the value are stripped, and the comma inside them stays.
    EXPECT_EQ(c.parties.receivingFacility, QStringLiteral("Taipei, Main"));
    EXPECT_EQ(c.parties.providerId, QStringLiteral("D1234"));
    EXPECT_EQ(c.parties.providerName, QStringLiteral("Lin, Mei"));  // unquoted comma kept
    EXPECT_EQ(c.parties.priority, QStringLiteral("A"));
    EXPECT_EQ(c.parties.patientIdAuthority, QStringLiteral("TPE-HOSP"));
    EXPECT_EQ(c.parties.patientIdType, QString());  // the message's default, MR
    EXPECT_EQ(c.parties.station, QStringLiteral("er-desk-1"));
    EXPECT_EQ(c.ackTimeout, std::chrono::seconds(90));
    EXPECT_TRUE(c.tls.enabled);
    EXPECT_EQ(c.tls.caFile, QStringLiteral("/etc/tolvane/hospital-ca.pem"));
    EXPECT_EQ(c.tls.clientCertificate, QStringLiteral("/etc/tolvane/desk.pem"));
    EXPECT_EQ(c.tls.clientKey, QStringLiteral("/etc/tolvane/desk.key"));
}

TEST(Config, DefaultsAndBadValues) {
    const Hl7Config c = hl7From("[hl7]\nreceiver=engine.example:2575\n");
    EXPECT_EQ(c.ackTimeout, std::chrono::seconds(30));
    // A duration may carry a unit: 2min reads as 120 seconds.
    EXPECT_EQ(hl7From("[hl7]\nack_timeout=2min\n").ackTimeout, std::chrono::seconds(120));
    EXPECT_FALSE(c.tls.enabled);
    EXPECT_FALSE(c.parties.station.isEmpty());  // the host's name
    EXPECT_FALSE(hl7From({}).receiver);         // nothing configured: nothing sent
    // A misspelt key no longer sends in the clear without a word.
    const struct {
        const char* file;
        const char* named;
    } bad[] = {{"ack_timeout=0", "ack_timeout"},
               {"ack_timeout=soon", "ack_timeout"},
               {"ack_timeout=-5", "ack_timeout"},
               {"tls=maybe", "tls"},
               {"tsl=true", "did you mean \"tls\""},
               {"receiver=engine.example", "receiver"},
               {"ca_flie=/etc/ca.pem", "did you mean \"ca_file\""}};
    // Each bad line must name the key at fault, or for a misspelt key suggest the right one, and
    // must say that no referral is sent.
    for (const auto& c : bad) {
        try {
            hl7From(QByteArray("[hl7]\n") + c.file + "\n");
            ADD_FAILURE() << c.file;
        } catch (const Error& e) {
            EXPECT_TRUE(QByteArray(e.what()).contains(c.named)) << e.what();
            EXPECT_TRUE(QByteArray(e.what()).contains("No referral is sent.")) << e.what();
        }
    }
    // Group names are matched with case: [Hl7] is an error, not a group that is silently ignored.
    EXPECT_THROW(hl7From("[Hl7]\ntls=true\n"), Error);
}

}  // namespace
}  // namespace tolvane::hl7
