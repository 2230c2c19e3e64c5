// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The value of one property of one object, as a GET reply carries it.
// No value (nullopt) means the property cannot be read.

#include "tools/skype-standin/standin_directory.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::phone {

std::optional<std::string> UserPropertyValue(const StandinUser& user, std::string_view property);
std::optional<std::string> CallPropertyValue(StandinDirectory& directory, const StandinCall& call,
                                             std::string_view property);
std::optional<std::string> MessagePropertyValue(const StandinDirectory& directory, const StandinMessage& message,
                                                std::string_view property);
std::optional<std::string> ChatMessagePropertyValue(const StandinMessage& message, std::string_view property);
std::optional<std::string> ChatPropertyValue(StandinDirectory& directory, const StandinChat& chat,
                                             std::string_view property);

}  // namespace tolvane::phone
