// SPDX-License-Identifier: GPL-3.0-or-later
// The application's one exception type. Failures in the application are
// exceptions; the error box handler (error_box.h) shows
// what() of any exception that escapes a handler.
#pragma once

#include <stdexcept>
#include <string>

namespace tolvane {

// A failure with a message meant for the operator. The message is UTF-8.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tolvane
