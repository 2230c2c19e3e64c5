// SPDX-License-Identifier: GPL-3.0-or-later
// The outbox: every message waits here, one file per message, from the
// moment it is made until its receiver acknowledges or rejects it. A kill at
// any moment leaves each message either whole in the outbox or not yet made.
//
// The directory is $XDG_DATA_HOME/tolvane/outbox/ (by default
// ~/.local/share/tolvane/outbox/). It holds:
//   NNNNNNNNNNNNNNNN.er7  a message, named by its 16-digit sequence number,
//                         so the names sort in the order the messages were
//                         made; the file holds the message's bytes as sent,
//                         control id included, so a resend is the same
//                         message
//   sequence              the last sequence number issued
//   .lock                 held while a message is added
// File names come only from the sequence number, never from the message.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace tolvane::hl7 {

class Outbox {
public:
    struct Entry {
        QString path;
        QByteArray message;
        QString controlId;  // MSH-10 of the stored message
    };
    // Builds the message for a control id.
    using Build = std::function<QByteArray(const QString& controlId)>;

    // The outbox at defaultPath().
    Outbox();
    explicit Outbox(QString directory);

    // $XDG_DATA_HOME/tolvane/outbox when XDG_DATA_HOME is an absolute path,
    // otherwise ~/.local/share/tolvane/outbox.
    static QString defaultPath();
    const QString& directory() const { return directory_; }

    // Issues the next control id, builds the message with it and stores it;
    // first removes the temporary files that killed writes left.
    // The sequence number is saved before the message, so no number, and no
    // control id, is ever issued twice. Returns the control id. Throws
    // tolvane::Error when the outbox cannot be written.
    QString add(const Build& build, const QDateTime& now = QDateTime::currentDateTimeUtc());

    // The waiting messages, oldest first.
    std::vector<Entry> entries() const;
    qsizetype count() const;
    // Takes a message out (acknowledged or rejected). Throws tolvane::Error
    // when its file cannot be removed.
    void remove(const Entry& entry) const;

    // The control id of message number `sequence` made at `now`: the UTC
    // time to the second and the last eight digits of the number, 20
    // characters as MSH-10 allows in v2.4. The number alone keeps ids apart
    // while the outbox lasts, the time when it is ever made afresh.
    static QString controlId(qint64 sequence, const QDateTime& now);

private:
    qint64 lastSequence() const;

    QString directory_;
};

}  // namespace tolvane::hl7
