// SPDX-License-Identifier: GPL-3.0-or-later
// MLLP, the framing HL7 v2 messages travel in over TCP: 0x0B, the message,
// 0x1C 0x0D.
#pragma once

#include <QByteArray>

#include <optional>

namespace tolvane::hl7 {

QByteArray mllpFrame(const QByteArray& message);

// MLLP release 2's commit blocks: a frame holding only 0x15 (NAK: the
// message did not arrive whole, send it again) or only 0x06 (ACK: it is
// stored).
bool isNakBlock(const QByteArray& message);
bool isAckBlock(const QByteArray& message);

// Collects received bytes until one whole frame is there.
class MllpDecoder {
public:
    enum class State { Incomplete, Complete, Broken };

    // A peer that sends more than this without ending its frame is not
    // answering as MLLP does.
    static constexpr qsizetype kMaxFrame = 1 << 20;

    // Takes more bytes. Bytes before the first 0x0B are skipped. Broken when
    // 0x1C comes before any 0x0B, when 0x1C is followed by anything but
    // 0x0D, or when the frame (or what precedes it) grows past kMaxFrame.
    // Bytes after a complete frame are ignored.
    State feed(const QByteArray& bytes);
    State state() const { return state_; }
    // The message inside the frame, once Complete.
    const QByteArray& message() const { return message_; }
    // How many of the bytes fed so far belong to the frame (and what was
    // skipped before it); the rest start the next frame.
    qsizetype used() const { return used_; }

private:
    State state_ = State::Incomplete;
    bool started_ = false;
    bool sawEnd_ = false;
    qsizetype skipped_ = 0;
    qsizetype used_ = 0;
    QByteArray message_;
};

}  // namespace tolvane::hl7
