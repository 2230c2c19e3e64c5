// SPDX-License-Identifier: GPL-3.0-or-later
// The record service's events in the log (category tolvane.record): pauses
// of accepting as warnings, each connection as debug detail
// (QT_LOGGING_RULES="tolvane.record.debug=true").
#pragma once

#include "record/record_service.h"

namespace tolvane {

// One for the whole program; it lives as long as the program.
RecordService::Observer& recordLog();

}  // namespace tolvane
