// SPDX-License-Identifier: GPL-3.0-or-later

#include "record/record_log.h"

#include "common/logging.h"

namespace tolvane {
namespace {

// Writes the service's events to lcRecord: each opened and closed connection as debug detail, and
// pauses and resumptions of accepting as warnings.
class RecordLog : public RecordService::Observer {
public:
    void connectionOpened() override { qCDebug(lcRecord, "connection opened"); }
    void connectionClosed() override { qCDebug(lcRecord, "connection closed"); }
    void acceptPaused(const std::string& reason) override {
        qCWarning(lcRecord, "Record service: cannot accept connections (%s); retrying.", reason.c_str());
    }
    void acceptResumed() override { qCWarning(lcRecord, "Record service: accepting connections again."); }
};

}  // namespace

// A function-local static, built on the first call and kept until the program exits, so every
// service may hold the reference.
RecordService::Observer& recordLog() {
    static RecordLog log;
    return log;
}

}  // namespace tolvane
