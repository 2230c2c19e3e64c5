// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/outbox.h"

#include "common/durable_file.h"
#include "common/error.h"
#include "common/logging.h"
#include "hl7/er7_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace tolvane::hl7 {

namespace {
// Holds the last sequence number issued, as decimal digits and a newline.
const QString kSequenceFile = QStringLiteral("sequence");
// Sixteen digits then a dot begin every message name and the names of the files beside it, such as
// held markers and reasons.
const QRegularExpression kSequenceName(QStringLiteral("^([0-9]{16})\\."));
// Our own files in the making, and nothing else: a user's sequence.backup
// stays.
const QRegularExpression kOwnTemporary(QStringLiteral("^\\.(?:sequence|[0-9]{16}\\.[a-z0-9]+)\\.new$"));

// NNNN.er7 -> NNNN.held, NNNN.reason
QString besideName(const QString& messageName, const char* suffix) {
    // Keeps the first 16 characters, the sequence digits: "0000000000000042.er7" gives
    // "0000000000000042.held".
    return messageName.left(16) + u'.' + QLatin1String(suffix);
}

[[noreturn]] void fail(const QString& what) { throw Error(what.toStdString()); }

// Moves a file into another directory (made when missing) under a name not
// yet taken there, and syncs both directories.
bool moveInto(const QString& from, const QString& toDir, const QString& name) {
    if (!QDir().mkpath(toDir)) return false;
    // The directory is made owner-only, as store does with the outbox itself.
    QFile::setPermissions(toDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QString target = toDir + u'/' + name;
    // Appends .1, .2 and so on until a name is free, so no file already there is overwritten; a
    // second NNNN.er7 becomes NNNN.er7.1.
    for (int n = 1; QFileInfo::exists(target); ++n) target = toDir + u'/' + name + u'.' + QString::number(n);
    // rename moves without copying; it fails, and false is returned, when the two directories are
    // on different file systems.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(target).constData()) != 0) return false;
    // Both directories are synced so that both the new entry and the removed one persist after a
    // crash.
    syncDirectory(toDir);
    syncDirectory(QFileInfo(from).absolutePath());
    return true;
}
}  // namespace

Outbox::Outbox() : Outbox(defaultPath()) {}

Outbox::Outbox(QString directory, Format format) : directory_(std::move(directory)), format_(std::move(format)) {}

// The ids are MSH-10, the control id, and PID-3.1, the patient id; a message that does not parse
// gives two empty strings, which entries() quarantines.
Outbox::Format Outbox::er7Format() {
    return {QStringLiteral("er7"), [](const QByteArray& message) {
                const auto r = Er7Reader::parse(message);
                if (!r) return std::pair<QString, QString>();
                return std::pair(r->component(QStringLiteral("MSH"), 10, 1), r->component(QStringLiteral("PID"), 3, 1));
            }};
}

QString Outbox::messageName(qint64 sequence) const {
    // Zero-padded to 16 digits so that name order is sequence order: 42 gives
    // "0000000000000042.er7".
    return QStringLiteral("%1.").arg(sequence, 16, 10, QChar(u'0')) + format_.suffix;
}

bool Outbox::isMessageName(const QString& name) const {
    // 17 is the 16 digits and the dot, so the length check refuses names such as NNNN.er7.1 that
    // moveInto makes.
    return name.size() == 17 + format_.suffix.size() && kSequenceName.match(name).hasMatch() &&
           name.endsWith(u'.' + format_.suffix);
}

QString Outbox::defaultPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // Falls back to ~/.local/share when XDG_DATA_HOME is unset, empty or relative.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))  // XDG: relative paths are ignored
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/tolvane/outbox"));
}

// rejected and quarantine sit beside the outbox directory, in its parent.
QString Outbox::rejectedDirectory() const { return QDir::cleanPath(directory_ + QStringLiteral("/../rejected")); }

QString Outbox::quarantineDirectory() const { return QDir::cleanPath(directory_ + QStringLiteral("/../quarantine")); }

QString Outbox::controlId(qint64 sequence, const QDateTime& now) {
    // The UTC time to the second, then the sequence's last eight digits zero-padded: sequence
    // 123456789 at 12:00:00 ends in 12000023456789, 20 characters in all.
    return now.toUTC().toString(QStringLiteral("yyMMddHHmmss")) +
           QStringLiteral("%1").arg(sequence % 100000000, 8, 10, QChar(u'0'));
}

qint64 Outbox::lastSequence() const {
    // The larger of the saved number and the newest message's (waiting,
    // rejected or quarantined), so a lost or damaged sequence file cannot
    // make a number be issued again.
    qint64 last = 0;
    QFile file(directory_ + u'/' + kSequenceFile);
    // A missing file leaves 0, and content that is not a number also converts to 0; in both cases
    // only the directory scan keeps the count from going back.
    if (file.open(QIODevice::ReadOnly)) last = file.readAll().trimmed().toLongLong();
    for (const QString& dir : {directory_, rejectedDirectory(), quarantineDirectory()}) {
        // The trailing * also matches names that moveInto made unique, such as NNNN.er7.1.
        for (const QString& name : QDir(dir).entryList({QStringLiteral("*.") + format_.suffix + u'*'}, QDir::Files)) {
            const QRegularExpressionMatch m = kSequenceName.match(name);
            if (m.hasMatch()) last = std::max(last, m.captured(1).toLongLong());
        }
    }
    // Never below 0, so the first sequence issued is at least 1.
    return std::max<qint64>(last, 0);
}

QString Outbox::add(const Build& build, const QDateTime& now, const QString& controlId) {
    return store(build, now, controlId).controlId;
}

Outbox::Entry Outbox::store(const Build& build, const QDateTime& now, const QString& controlId) {
    // Every failure in store throws with this prefix.
    const auto cannotStore = [](const QString& why) { fail(QStringLiteral("cannot store the referral: ") + why); };
    if (!QDir().mkpath(directory_)) cannotStore(QStringLiteral("cannot create ") + directory_);
    QFile::setPermissions(directory_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Two programs on the same outbox must not issue the same number.
    const std::unique_ptr<QFile> lock = lockDirectory();
    if (!lock) cannotStore(QStringLiteral("cannot lock ") + directory_);
    // Under the lock no other writer can be using a temporary file, so any that match were left by
    // a writer that was killed.
    removeLeftoversLocked();

    // Read only once the lock is held, so two programs cannot compute the same number.
    const qint64 sequence = lastSequence() + 1;
    // An empty controlId asks for one made from the sequence and the time; build receives the id
    // it is to put into the message.
    const QString id = controlId.isEmpty() ? Outbox::controlId(sequence, now) : controlId;
    const QByteArray message = build(id);
    // The sequence file is written before the message: a kill between the two loses that number,
    // but never issues it twice.
    if (const int error = replaceFileDurably(directory_, kSequenceFile, QByteArray::number(sequence) + '\n'))
        cannotStore(fileErrorText(error));
    if (const int error = replaceFileDurably(directory_, messageName(sequence), message))
        cannotStore(fileErrorText(error));
    Entry entry;
    entry.path = directory_ + u'/' + messageName(sequence);
    entry.message = message;
    entry.controlId = id;
    // Only the patient id is read back from the message; the control id is the one handed to
    // build.
    entry.patientId = format_.ids(message).second;
    return entry;
}

std::unique_ptr<QFile> Outbox::lockDirectory() const {
    // The kernel drops the lock with its holder, so a program killed while
    // holding it blocks nobody.
    auto lock = std::make_unique<QFile>(directory_ + QStringLiteral("/.lock"));
    // LOCK_EX without LOCK_NB waits until the lock is free; opening ReadWrite creates .lock when
    // it is missing.
    if (!lock->open(QIODevice::ReadWrite) || ::flock(lock->handle(), LOCK_EX) != 0) return nullptr;
    return lock;
}

void Outbox::removeLeftoversLocked() const {
    // Every write in the outbox happens under the lock, so no temporary
    // file is in use.
    QDir dir(directory_);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (!entry.isSymLink() && kOwnTemporary.match(entry.fileName()).hasMatch()) dir.remove(entry.fileName());
}

void Outbox::removeLeftovers() const {
    // Without a directory there is nothing to clean, and if the lock cannot be taken nothing is
    // removed.
    if (!QFileInfo(directory_).isDir()) return;
    if (const std::unique_ptr<QFile> lock = lockDirectory()) removeLeftoversLocked();
}

void Outbox::quarantine(const QString& name, const QString& why) {
    const QString path = directory_ + u'/' + name;
    if (moveInto(path, quarantineDirectory(), name)) {
        qCWarning(lcHl7, "outbox: %s %s; moved to %s", qPrintable(name), qPrintable(why),
                  qPrintable(quarantineDirectory()));
        // The held marker would otherwise stay in the outbox with no message, so it goes once the
        // message has moved.
        QFile::remove(directory_ + u'/' + besideName(name, "held"));
    } else {
        // It stays, but must not block the ones behind it.
        qCWarning(lcHl7, "outbox: %s %s and cannot be moved to %s; skipped", qPrintable(name), qPrintable(why),
                  qPrintable(quarantineDirectory()));
    }
}

std::vector<Outbox::Entry> Outbox::entries() {
    std::vector<Entry> out;
    const QStringList names =
        QDir(directory_).entryList({QStringLiteral("*.") + format_.suffix}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!isMessageName(name)) continue;
        Entry e;
        e.path = directory_ + u'/' + name;
        QFile file(e.path);
        if (!file.open(QIODevice::ReadOnly)) {
            // A file that cannot be opened is moved aside so that the entries after it still come.
            quarantine(name, QStringLiteral("cannot be read (") + file.errorString() + u')');
            continue;
        }
        e.message = file.readAll();
        // A read that stops with an error is handled like a file that cannot be opened.
        if (file.error() != QFileDevice::NoError) {
            quarantine(name, QStringLiteral("cannot be read (") + file.errorString() + u')');
            continue;
        }
        std::tie(e.controlId, e.patientId) = format_.ids(e.message);
        // An empty control id, from an empty file or from one the format cannot parse, sends the
        // file to quarantine.
        if (e.controlId.isEmpty()) {
            quarantine(name, e.message.isEmpty() ? QStringLiteral("is empty")
                                                 : QStringLiteral("is not a message with a control id"));
            continue;
        }
        QFile held(directory_ + u'/' + besideName(name, "held"));
        // A held marker beside the message makes the entry held, and the marker's text is the
        // reason hold was given.
        if (held.open(QIODevice::ReadOnly)) {
            e.held = true;
            e.heldReason = QString::fromUtf8(held.readAll());
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<Outbox::Entry> Outbox::head() {
    // Reads and checks every entry, so calling head can quarantine files just as entries does.
    std::vector<Entry> all = entries();
    if (all.empty()) return std::nullopt;
    return std::move(all.front());
}

qsizetype Outbox::count() const {
    qsizetype n = 0;
    // Counts names only, without reading the files, so files that entries would quarantine are
    // still counted.
    for (const QString& name : QDir(directory_).entryList({QStringLiteral("*.") + format_.suffix}, QDir::Files))
        if (isMessageName(name)) ++n;
    return n;
}

void Outbox::remove(const Entry& entry) const {
    const QString name = QFileInfo(entry.path).fileName();
    // The held marker goes first, then the message; a message already gone is not an error.
    QFile::remove(directory_ + u'/' + besideName(name, "held"));
    QFile file(entry.path);
    if (file.exists() && !file.remove()) fail(QStringLiteral("Cannot delete file ") + entry.path);
    syncDirectory(directory_);
}

void Outbox::hold(const Entry& entry, const QString& reason) const {
    const QString name = besideName(QFileInfo(entry.path).fileName(), "held");
    // Taken so that the marker is written while no other program writes in the outbox.
    const std::unique_ptr<QFile> lock = lockDirectory();
    if (!lock) fail(QStringLiteral("cannot lock ") + directory_);
    if (const int error = replaceFileDurably(directory_, name, reason.toUtf8()))
        fail(QStringLiteral("cannot mark the referral held: ") + fileErrorText(error));
}

void Outbox::release(const Entry& entry) const {
    // A missing marker is not an error; the directory is synced so that the removal persists.
    QFile::remove(directory_ + u'/' + besideName(QFileInfo(entry.path).fileName(), "held"));
    syncDirectory(directory_);
}

void Outbox::reject(const Entry& entry, const QString& reason) const {
    const QString name = QFileInfo(entry.path).fileName();
    const QString dir = rejectedDirectory();
    // The reason first: a kill in between leaves a reason without its
    // message in rejected/, never a message gone without one.
    if (!QDir().mkpath(dir)) fail(QStringLiteral("Cannot create directory ") + dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (const int error = replaceFileDurably(dir, besideName(name, "reason"), reason.toUtf8() + '\n'))
        fail(QStringLiteral("cannot keep the rejected referral: ") + fileErrorText(error));
    // The moved message may get a numbered name if its own is taken there, while its reason keeps
    // the NNNN.reason name.
    if (!moveInto(entry.path, dir, name))
        fail(QStringLiteral("Cannot move ") + entry.path + QStringLiteral(" to ") + dir);
    // After the move, the held marker belongs to no message in the outbox.
    QFile::remove(directory_ + u'/' + besideName(name, "held"));
    syncDirectory(directory_);
}

// A lock file apart from .lock, so holding it does not block store, hold or the other short
// writes.
OutboxSendLock::OutboxSendLock(const QString& outboxDirectory)
    : path_(outboxDirectory + QStringLiteral("/.send.lock")) {}

OutboxSendLock::~OutboxSendLock() {
    // Closing the descriptor releases the flock.
    if (fd_ >= 0) ::close(fd_);
}

bool OutboxSendLock::tryAcquire() {
    // When the lock is already held, acquiring it again succeeds without a second open.
    if (fd_ >= 0) return true;
    // The result is not checked here; if the directory cannot be made, the open below fails
    // instead.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // O_NOFOLLOW refuses a symbolic link at the path, O_CLOEXEC keeps the descriptor out of child
    // processes, and the file is created owner-only.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // LOCK_NB returns at once when another process holds the lock; the descriptor is then closed
    // and false returned.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

}  // namespace tolvane::hl7
