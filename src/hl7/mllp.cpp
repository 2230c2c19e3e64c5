// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/mllp.h"

namespace tolvane::hl7 {

namespace {
constexpr char kStart = 0x0b;
constexpr char kEnd = 0x1c;
constexpr char kCr = 0x0d;
}  // namespace

QByteArray mllpFrame(const QByteArray& message) {
    QByteArray frame;
    frame.reserve(message.size() + 3);
    frame += kStart;
    frame += message;
    frame += kEnd;
    frame += kCr;
    return frame;
}

MllpDecoder::State MllpDecoder::feed(const QByteArray& bytes) {
    for (const char c : bytes) {
        if (state_ != State::Incomplete) break;
        ++used_;
        if (!started_) {
            // Bytes before the start block are skipped, as common MLLP
            // peers do; an end block with no start is no frame at all.
            started_ = c == kStart;
            if (c == kEnd || ++skipped_ > kMaxFrame) state_ = State::Broken;
        } else if (sawEnd_) {
            state_ = c == kCr ? State::Complete : State::Broken;
        } else if (c == kEnd) {
            sawEnd_ = true;
        } else if (message_.size() >= kMaxFrame) {
            state_ = State::Broken;
        } else {
            message_ += c;
        }
    }
    return state_;
}

bool isNakBlock(const QByteArray& message) { return message == QByteArray(1, '\x15'); }
bool isAckBlock(const QByteArray& message) { return message == QByteArray(1, '\x06'); }

}  // namespace tolvane::hl7
