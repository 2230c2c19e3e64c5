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
        if (!started_) {
            started_ = c == kStart;
            if (!started_) state_ = State::Broken;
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

}  // namespace tolvane::hl7
