// SPDX-License-Identifier: GPL-3.0-or-later
// The outbox: every message waits here, one file per message, from the
// moment it is made until its receiver acknowledges or rejects it. A kill or
// a power cut at any moment leaves each message either whole in the outbox
// or not yet made.
//
// The directory is $XDG_DATA_HOME/tolvane/outbox/ (by default
// ~/.local/share/tolvane/outbox/). It holds:
//   NNNNNNNNNNNNNNNN.er7  a message, named by its 16-digit sequence number,
//                         so the names sort in the order the messages were
//                         made; the file holds the message's bytes as sent,
//                         control id included, so a resend is the same
//                         message
//   NNNNNNNNNNNNNNNN.held the receiver's reason, while the receiver holds
//                         that message back (AE, CE) and the operator has
//                         not yet said retry or discard
//   sequence              the last sequence number issued
//   .lock                 held while a message is added
//   .send.lock            held by the one program that sends this outbox
//   .NAME.new             a file being written; renamed to NAME once whole
// Beside it, rejected/ keeps what receivers refused (AR, CR) or the operator
// discarded, each message with a NNNNNNNNNNNNNNNN.reason file, and
// quarantine/ what could not be read as a message.
// Every file is written to its .new name, synced and renamed, and the
// directory synced after each rename. File names come only from the
// sequence number, never from the message.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane::hl7 {

class Outbox {
public:
    struct Entry {
        QString path;
        QByteArray message;
        QString controlId;  // MSH-10 of the stored message
        QString patientId;  // PID-3.1
        bool held = false;
        QString heldReason;
    };
    // Builds the message for a control id.
    using Build = std::function<QByteArray(const QString& controlId)>;
    // What kind of message an outbox holds: its files' suffix, and how the
    // control id and the patient ID are read from a stored message (an
    // empty control id: not a message). ER7 unless told.
    struct Format {
        QString suffix;
        std::function<std::pair<QString, QString>(const QByteArray&)> ids;
    };
    static Format er7Format();

    // The outbox at defaultPath().
    Outbox();
    explicit Outbox(QString directory, Format format = er7Format());

    // $XDG_DATA_HOME/tolvane/outbox when XDG_DATA_HOME is an absolute path,
    // otherwise ~/.local/share/tolvane/outbox.
    static QString defaultPath();
    const QString& directory() const { return directory_; }
    // rejected/ and quarantine/ beside the outbox.
    QString rejectedDirectory() const;
    QString quarantineDirectory() const;

    // Issues the next control id, builds the message with it and stores it;
    // first removes the temporary files that killed writes left (only its
    // own .NAME.new files). The sequence number is saved before the
    // message, so no number, and no control id, is ever issued twice.
    // Returns the control id. Throws tolvane::Error ("cannot store the
    // referral: disk full") when a write fails; then no message file exists
    // and the sequence file holds a whole number.
    // A `controlId` given is used instead of a new one (the same referral
    // sent another way keeps its id); the sequence number advances alike.
    QString add(const Build& build, const QDateTime& now = QDateTime::currentDateTimeUtc(),
                const QString& controlId = {});
    // add(), returning the stored message as entries() would find it.
    Entry store(const Build& build, const QDateTime& now = QDateTime::currentDateTimeUtc(),
                const QString& controlId = {});

    // Removes the temporary files that killed writes left (only its own
    // .NAME.new files); add() does so too.
    void removeLeftovers() const;

    // The waiting messages, oldest first. A file that cannot be read, or
    // does not hold a message with a control id, is moved to quarantine/
    // with a line in the log, and the list goes on with the next.
    std::vector<Entry> entries();
    // The oldest waiting message, as entries() finds it.
    std::optional<Entry> head();
    qsizetype count() const;

    // Takes a message out (acknowledged). Throws tolvane::Error when its
    // file cannot be removed.
    void remove(const Entry& entry) const;
    // Marks it held by the receiver, with the reason; release() takes the
    // mark away so it is sent again.
    void hold(const Entry& entry, const QString& reason) const;
    void release(const Entry& entry) const;
    // Moves it to rejected/ with the reason beside it.
    void reject(const Entry& entry, const QString& reason) const;

    // The control id of message number `sequence` made at `now`: the UTC
    // time to the second and the last eight digits of the number, 20
    // characters as MSH-10 allows in v2.4. The number alone keeps ids apart
    // while the outbox lasts, the time when it is ever made afresh.
    static QString controlId(qint64 sequence, const QDateTime& now);

private:
    qint64 lastSequence() const;
    // Held while writing in the outbox (.lock); null when it cannot be taken.
    std::unique_ptr<QFile> lockDirectory() const;
    void removeLeftoversLocked() const;
    void quarantine(const QString& name, const QString& why);

    QString messageName(qint64 sequence) const;
    bool isMessageName(const QString& name) const;

    QString directory_;
    Format format_;
};

// The right to send one outbox, held from construction to destruction
// (flock on .send.lock); a second program on the same outbox does not get
// it until the first lets go or dies.
class OutboxSendLock {
public:
    explicit OutboxSendLock(const QString& outboxDirectory);
    ~OutboxSendLock();
    OutboxSendLock(const OutboxSendLock&) = delete;
    OutboxSendLock& operator=(const OutboxSendLock&) = delete;
    // Takes the lock if it is free; true while held.
    bool tryAcquire();
    bool held() const { return fd_ >= 0; }

private:
    QString path_;
    int fd_ = -1;
};

}  // namespace tolvane::hl7
