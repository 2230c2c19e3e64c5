// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The reply to "SEARCH <what> [<target>]": the list word and the items,
// separated by ", ", or an ERROR reply.

#include "tools/skype-standin/standin_directory.h"

#include <string>
#include <string_view>

namespace tolvane::phone {

std::string SearchReply(StandinDirectory& directory, std::string_view what, std::string_view target);

}  // namespace tolvane::phone
