// SPDX-License-Identifier: GPL-3.0-or-later
// MLLP, the framing HL7 v2 messages travel in over TCP: 0x0B, the message,
// 0x1C 0x0D.
#pragma once

#include <QByteArray>

#include <optional>

namespace tolvane::hl7 {

QByteArray mllpFrame(const QByteArray& message);

// Collects received bytes until one whole frame is there.
class MllpDecoder {
public:
    enum class State { Incomplete, Complete, Broken };

    // A peer that sends more than this without ending its frame is not
    // answering as MLLP does.
    static constexpr qsizetype kMaxFrame = 1 << 20;

    // Takes more bytes. Broken when the first byte is not 0x0B, when 0x1C is
    // followed by anything but 0x0D, or when the frame grows past kMaxFrame.
    // Bytes after a complete frame are ignored.
    State feed(const QByteArray& bytes);
    State state() const { return state_; }
    // The message inside the frame, once Complete.
    const QByteArray& message() const { return message_; }

private:
    State state_ = State::Incomplete;
    bool started_ = false;
    bool sawEnd_ = false;
    QByteArray message_;
};

}  // namespace tolvane::hl7
