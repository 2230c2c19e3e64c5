// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A parameterised case's name as a test name: letters and digits, '_' for
// the rest. The last argument of INSTANTIATE_TEST_SUITE_P for a case type
// with a `name`.

#include <cctype>
#include <string>

namespace tolvane::testing {

struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    }
};

}  // namespace tolvane::testing
