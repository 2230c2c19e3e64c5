// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/skype-standin/copy_data_text.h"

#include <cstring>

namespace tolvane::phone {

std::string ReadCopyDataText(const desktop::COPYDATASTRUCT& data) {
    if (data.lpData == nullptr || data.cbData == 0) return {};
    const auto* bytes = static_cast<const char*>(data.lpData);
    const void* zero = std::memchr(bytes, 0, data.cbData);
    const std::size_t length = zero ? static_cast<const char*>(zero) - bytes : data.cbData;
    return std::string(bytes, length);
}

CopyDataFrame::CopyDataFrame(std::string_view text) : bytes_(text) {
    // std::string keeps a zero byte after its last character; cbData counts it.
    data_.dwData = 0;
    data_.cbData = static_cast<std::uint32_t>(bytes_.size() + 1);
    data_.lpData = bytes_.c_str();
}

}  // namespace tolvane::phone
