// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/app_support.h"

namespace tolvane::testing {

ErrorRecorder::ErrorRecorder() {
    // Each box is appended to boxes_, and the sink it replaces is kept so the destructor can put
    // it back.
    previous_ = setErrorSink([this](const QString& caption, const QString& text) {
        boxes_.push_back({caption, text});
    });
}

ErrorRecorder::~ErrorRecorder() { setErrorSink(previous_); }

}  // namespace tolvane::testing
