// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the app tests: the record fixtures (fixtures.h) and an error
// box recorder.
#pragma once

#include "app/error_box.h"
#include "tests/support/fixtures.h"

#include <QString>

#include <vector>

namespace tolvane::testing {

// Records the error boxes instead of showing them, for its lifetime.
class ErrorRecorder {
public:
    struct Box {
        QString caption;
        QString text;
    };
    ErrorRecorder();
    ~ErrorRecorder();
    const std::vector<Box>& boxes() const { return boxes_; }

private:
    std::vector<Box> boxes_;
    ErrorSink previous_;
};

}  // namespace tolvane::testing
