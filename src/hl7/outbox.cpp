// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/outbox.h"

#include "common/error.h"
#include "hl7/er7_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <sys/file.h>

namespace tolvane::hl7 {

namespace {
const QString kSequenceFile = QStringLiteral("sequence");
const QRegularExpression kMessageName(QStringLiteral("^([0-9]{16})\\.er7$"));
// What a kill during a write leaves: QSaveFile's temporary file, the name
// and six letters or digits.
const QRegularExpression kLeftover(QStringLiteral("^(?:[0-9]{16}\\.er7|sequence)\\.[A-Za-z0-9]{6}$"));

QString messageName(qint64 sequence) { return QStringLiteral("%1.er7").arg(sequence, 16, 10, QChar(u'0')); }

[[noreturn]] void fail(const QString& what) { throw Error(what.toStdString()); }

// Writes to a temporary file in the same directory, flushed to disk, then
// renamed over the name: a kill leaves the old file or the new one.
void writeAtomically(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        fail(QStringLiteral("Cannot create file ") + path);
}
}  // namespace

Outbox::Outbox() : directory_(defaultPath()) {}

Outbox::Outbox(QString directory) : directory_(std::move(directory)) {}

QString Outbox::defaultPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))  // XDG: relative paths are ignored
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/tolvane/outbox"));
}

QString Outbox::controlId(qint64 sequence, const QDateTime& now) {
    return now.toUTC().toString(QStringLiteral("yyMMddHHmmss")) +
           QStringLiteral("%1").arg(sequence % 100000000, 8, 10, QChar(u'0'));
}

qint64 Outbox::lastSequence() const {
    // The larger of the saved number and the newest message's, so a lost
    // or damaged sequence file cannot make a number be issued again.
    qint64 last = 0;
    QFile file(directory_ + u'/' + kSequenceFile);
    if (file.open(QIODevice::ReadOnly)) last = file.readAll().trimmed().toLongLong();
    const QStringList names = QDir(directory_).entryList({QStringLiteral("*.er7")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = kMessageName.match(name);
        if (m.hasMatch()) last = std::max(last, m.captured(1).toLongLong());
    }
    return std::max<qint64>(last, 0);
}

QString Outbox::add(const Build& build, const QDateTime& now) {
    if (!QDir().mkpath(directory_)) fail(QStringLiteral("Cannot create directory ") + directory_);
    QFile::setPermissions(directory_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Two programs on the same outbox must not issue the same number. The
    // kernel drops the lock with its holder, so a program killed while
    // holding it blocks nobody.
    QFile lock(directory_ + QStringLiteral("/.lock"));
    if (!lock.open(QIODevice::ReadWrite) || ::flock(lock.handle(), LOCK_EX) != 0)
        fail(QStringLiteral("Cannot lock ") + directory_);

    // Every write happens under the lock, so no temporary file is in use.
    QDir dir(directory_);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (!entry.isSymLink() && kLeftover.match(entry.fileName()).hasMatch()) dir.remove(entry.fileName());

    const qint64 sequence = lastSequence() + 1;
    writeAtomically(directory_ + u'/' + kSequenceFile, QByteArray::number(sequence) + '\n');
    const QString id = controlId(sequence, now);
    writeAtomically(directory_ + u'/' + messageName(sequence), build(id));
    return id;
}

std::vector<Outbox::Entry> Outbox::entries() const {
    std::vector<Entry> out;
    const QStringList names = QDir(directory_).entryList({QStringLiteral("*.er7")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        if (!kMessageName.match(name).hasMatch()) continue;
        Entry e;
        e.path = directory_ + u'/' + name;
        QFile file(e.path);
        if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("Cannot open file ") + e.path);
        e.message = file.readAll();
        if (const auto r = Er7Reader::parse(e.message)) e.controlId = r->component(QStringLiteral("MSH"), 10, 1);
        out.push_back(std::move(e));
    }
    return out;
}

qsizetype Outbox::count() const {
    qsizetype n = 0;
    for (const QString& name : QDir(directory_).entryList({QStringLiteral("*.er7")}, QDir::Files))
        if (kMessageName.match(name).hasMatch()) ++n;
    return n;
}

void Outbox::remove(const Entry& entry) const {
    QFile file(entry.path);
    if (file.exists() && !file.remove()) fail(QStringLiteral("Cannot delete file ") + entry.path);
}

}  // namespace tolvane::hl7
