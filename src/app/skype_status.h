// SPDX-License-Identifier: GPL-3.0-or-later
// What the page "Skype Control" tells the operator: the attach state, the
// current call and the last fault the Skype client reported, folded from
// SkypeControl1's events into one short line and whether "Hang up" applies.
// No widgets and no clock of its own: the window feeds it events and the
// time, so tests drive it without a window.
#pragma once

#include "skype/skype_control_const.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace tolvane {

class SkypeStatus {
public:
    using Clock = std::chrono::steady_clock;

    // What the line shows; `toolTip` holds the client's raw text for faults.
    struct View {
        QString text;
        QString toolTip;
        bool canHangUp = false;
    };

    // "Step 1" pressed: the discover broadcast went out.
    void attachRequested();
    // Nothing answered the broadcast in time: no client is running.
    void attachUnanswered();
    void attachPending();
    void attachSucceeded(std::int32_t protocol);
    // The client's answer to PROTOCOL.
    void protocolSettled(std::int32_t protocol);
    void attachRefused();
    void apiNotAvailable();
    void apiAvailable();

    // "Step 2" pressed with `name`: the next call the client reports is
    // taken to be this one.
    void dialled(const QString& name);

    // One call property from the client. Returns true when the call has
    // just failed: the window then asks the client for FAILUREREASON.
    bool callInfo(std::int32_t callId, skype::TSkypeCallProperty property, const QString& value, Clock::time_point now);

    // OnError and OnNotSupportedError.
    void clientError(std::int32_t code, const QString& description);
    void notSupported(const QString& message);

    View view(Clock::time_point now) const;
    // The call "Hang up" ends, while it is routing, ringing or in progress.
    std::optional<std::int32_t> callToHangUp() const;
    // Whether the line changes with time alone (a running duration).
    bool counting() const;

    // "1:05", "1:02:03".
    static QString duration(std::chrono::seconds elapsed);
    // An operator's reading of a FAILUREREASON number.
    static QString failureReason(const QString& number);

private:
    enum class Attach { NotAttached, Looking, NoAnswer, Pending, Attached, Refused, NotAvailable, Available };
    struct Call {
        std::int32_t id = 0;
        QString name;
        QString status;
        QString failure;
        std::optional<Clock::time_point> started;
        std::optional<Clock::time_point> ended;
    };
    struct Notice {
        QString text;
        QString raw;
    };

    void setAttach(Attach attach);
    QString attachText() const;
    QString callText(const Call& call, Clock::time_point now) const;
    static bool active(const QString& status);

    Attach attach_ = Attach::NotAttached;
    std::int32_t protocol_ = 0;
    std::optional<QString> dialled_;
    std::optional<Call> call_;
    std::optional<Notice> notice_;
};

}  // namespace tolvane
