// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Cuts the bytes read from standard input into lines: LF ends a line, a CR
// before it is dropped; a last line without LF counts at end of input.

#include <string>
#include <string_view>
#include <vector>

namespace tolvane::phone {

class LineSplitter {
public:
    // The lines completed by `bytes`, in order.
    std::vector<std::string> Feed(std::string_view bytes);
    // At end of input: the unfinished last line, if any.
    std::vector<std::string> Finish();

private:
    static std::string Line(std::string text);
    std::string pending_;
};

}  // namespace tolvane::phone
