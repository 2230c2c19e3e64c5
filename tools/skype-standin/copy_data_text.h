// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// One Skype API text in a WM_COPYDATA message: the text and one zero byte.

#include "desktop/window_system.h"

#include <string>
#include <string_view>

namespace tolvane::phone {

// The text at lpData up to its first zero byte, never past cbData bytes
// (a sender that leaves the zero byte out still cannot make us read beyond
// what it sent).
std::string ReadCopyDataText(const desktop::COPYDATASTRUCT& data);

// The bytes to send for `text`: the text followed by one zero byte. The frame
// must outlive the send, so it owns its bytes.
class CopyDataFrame {
public:
    explicit CopyDataFrame(std::string_view text);
    // The LPARAM of the WM_COPYDATA message.
    desktop::LPARAM LParam() const { return reinterpret_cast<desktop::LPARAM>(&data_); }
    const desktop::COPYDATASTRUCT& Data() const { return data_; }

private:
    std::string bytes_;
    desktop::COPYDATASTRUCT data_;
};

}  // namespace tolvane::phone
