// SPDX-License-Identifier: GPL-3.0-or-later

#include "netstring.h"

namespace standin {

// Worked example: "hello" gives "5:hello," and an empty payload gives "0:,", so the length is
// always at least one digit.
std::string EncodeNetstring(std::string_view payload) {
    std::string frame = std::to_string(payload.size());
    frame += ':';
    frame += payload;
    frame += ',';
    return frame;
}

// Parses whole frames from the front of buffer_ and erases only the bytes they used, so a frame
// split over several calls is finished by a later Feed. Once error_ is set, this and every later
// call return nothing.
std::vector<std::string> NetstringReader::Feed(std::string_view bytes) {
    std::vector<std::string> payloads;
    if (Failed()) return payloads;
    buffer_ += bytes;
    std::size_t pos = 0;
    while (pos < buffer_.size()) {
        // The length: digits up to the colon, no sign, no leading zero but "0".
        std::size_t length = 0;
        std::size_t at = pos;
        while (at < buffer_.size() && buffer_[at] >= '0' && buffer_[at] <= '9') {
            // Fires only at a second digit after a '0', so "0:," is still a valid empty frame
            // while "05:" fails.
            if (at > pos && buffer_[pos] == '0') {
                error_ = "netstring length with a leading zero";
                return payloads;
            }
            length = length * 10 + static_cast<std::size_t>(buffer_[at] - '0');
            // Checked after each digit, so with the default limit a long run of digits fails
            // before length can overflow.
            if (length > maxPayload_) {
                error_ = "netstring longer than " + std::to_string(maxPayload_) + " bytes";
                return payloads;
            }
            ++at;
        }
        if (at == buffer_.size()) break;  // the length goes on in later bytes
        if (at == pos || buffer_[at] != ':') {
            error_ = "netstring without a length";
            return payloads;
        }
        const std::size_t start = at + 1;
        // Needs the header, `length` bytes and the comma: for "5:hello," start is 2, so the buffer
        // must hold 8 bytes.
        if (buffer_.size() < start + length + 1) break;  // payload not complete yet
        if (buffer_[start + length] != ',') {
            error_ = "netstring not ended by a comma";
            return payloads;
        }
        payloads.emplace_back(buffer_, start, length);
        pos = start + length + 1;
    }
    buffer_.erase(0, pos);
    return payloads;
}

}  // namespace standin
