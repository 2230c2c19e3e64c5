// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Netstrings ("12:hello world!,"), the framing of baresip's TCP control
// channel: a decimal length, a colon, that many bytes, a comma.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

std::string EncodeNetstring(std::string_view payload);

// Cuts a byte stream into netstring payloads. After a framing error the
// stream cannot be resynchronised: the reader stays failed.
class NetstringReader {
public:
    // Larger payloads are a framing error, so a broken peer cannot make us
    // buffer without bound.
    explicit NetstringReader(std::size_t maxPayload = 1 << 20) : maxPayload_(maxPayload) {}

    // The payloads completed by `bytes`, in order.
    std::vector<std::string> Feed(std::string_view bytes);

    bool Failed() const { return !error_.empty(); }
    const std::string& Error() const { return error_; }

private:
    std::size_t maxPayload_;
    std::string buffer_;
    std::string error_;
};

}  // namespace standin
