// SPDX-License-Identifier: GPL-3.0-or-later
// What the page "Skype Control" tells the operator: the attach state, the
// current call and the last fault the Skype client reported, folded from
// SkypeControl1's events into one short line and whether "Hang up" applies;
// a call coming in (or missed) on a line of its own with whether "Answer"
// and "Decline" apply; and the client's connection to the telephone network
// (CONNSTATUS) as the line's state.
// No widgets and no clock of its own: the window feeds it events and the
// time, so tests drive it without a window.
#pragma once

#include "skype/call_media_notice.h"
#include "skype/skype_control_const.h"

#include <QCoreApplication>
#include <QString>
#include <QTime>

#include <chrono>
#include <cstdint>
#include <optional>

namespace tolvane {

class SkypeStatus {
    Q_DECLARE_TR_FUNCTIONS(tolvane::SkypeStatus)

public:
    using Clock = std::chrono::steady_clock;

    // What the lines show; `toolTip` holds the client's raw text for faults.
    struct View {
        QString text;
        QString toolTip;
        bool canHangUp = false;
        // "Incoming call from ...", "Missed call from ... at ...", or empty.
        QString incoming;
        bool canAnswer = false;
        bool canDecline = false;
        // The client's connection to the network: "Line: ...".
        QString line;
        // Who calls, while a call rings in and can be answered or declined.
        std::optional<QString> ringingFrom;
    };

    // What the window asks the client after a call property came in.
    enum class FollowUp {
        None,
        // The call has just failed: GET CALL n FAILUREREASON.
        FailureReason,
        // A call nobody dialled here rings: GET CALL n TYPE and
        // PARTNER_HANDLE, to tell an incoming call and its caller.
        Identify,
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
    // The client's window went away (the phone program stopped or died) at
    // `now`: a call still on ends as failed, one ringing in as missed.
    void clientGone(Clock::time_point now, QTime localTime = {});

    // Why "Step 2" would place no call now (not attached, the phone program
    // stopped); nullopt when it can. Plain words for the audit trail, never
    // translated.
    std::optional<QString> dialRefusal() const;

    // "Step 2" pressed with `name`: the next call the client reports is
    // taken to be this one.
    void dialled(const QString& name);

    // One call property from the client, at `now` (`localTime`: the same
    // moment on the wall clock, for a missed call). Says what the window
    // should ask the client next.
    FollowUp callInfo(std::int32_t callId, skype::TSkypeCallProperty property, const QString& value,
                      Clock::time_point now, QTime localTime = {});

    // The client's CONNSTATUS, asked after attaching and then announced.
    void connStatus(skype::TSkypeConnStatus status);

    // Tolvane's own word from its phone, beside the API: the current call's
    // far end fell silent (shown with the seconds counting), is heard
    // again, or was given up for lost (the failure that follows says so).
    void callMedia(const skype::CallMediaNotice& notice, Clock::time_point now);

    // "Answer" and "Decline" pressed: the call they apply to, if any. A
    // declined call is not shown as missed when it ends.
    std::optional<std::int32_t> callToAnswer() const;
    std::optional<std::int32_t> callToDecline();

    // Our phone's own words beside the API's, "TOLVANE_CAUSE LINE ...",
    // "... AUDIO ...", "... CALL n ...": why the line is down, why calls are
    // silent, why a call failed. True when `text` was one of them.
    bool phoneCause(const QString& text);
    // A line cause's words ("CREDENTIALS sip:alice@pbx") in the operator's
    // words; empty for "NONE".
    static QString lineCause(const QString& words);

    // OnError and OnNotSupportedError.
    void clientError(std::int32_t code, const QString& description);
    void notSupported(const QString& message);

    View view(Clock::time_point now) const;
    // The call "Hang up" ends, while it is routing, ringing or in progress,
    // and on hold too: an operator who hangs up wants the line free, and a
    // held call left behind would keep the other side waiting unseen.
    std::optional<std::int32_t> callToHangUp() const;
    // Whether the line changes with time alone (a running duration).
    bool counting() const;

    // "1:05", "1:02:03".
    static QString duration(std::chrono::seconds elapsed);
    // An operator's reading of a FAILUREREASON number.
    static QString failureReason(const QString& number);

private:
    enum class Attach { NotAttached, Looking, NoAnswer, Pending, Attached, Refused, NotAvailable, Available, Gone };
    struct Call {
        std::int32_t id = 0;
        QString name;
        QString status;
        QString type;
        QString failure;
        std::optional<Clock::time_point> started;
        std::optional<Clock::time_point> ended;
        // When an incoming call ended unanswered.
        QTime missedAt;
        bool declined = false;
        // The far end would not encrypt the media (our phone says so).
        bool encryptionRefused = false;
        // Nothing heard from the other side since (while in progress).
        std::optional<Clock::time_point> silentSince;
        bool lost = false;  // the phone gave the call up for lost
    };
    struct Notice {
        QString text;
        QString raw;
    };

    void setAttach(Attach attach);
    QString attachText() const;
    QString lineText() const;
    // CONNSTATUS alone.
    QString connText() const;
    QString callText(const Call& call, Clock::time_point now) const;
    QString incomingText() const;
    static bool active(const QString& status);
    bool talking() const;
    bool ringingIn() const;

    FollowUp incomingStatus(const QString& value, Clock::time_point now, QTime localTime);
    void callStatus(std::int32_t callId, const QString& value, Clock::time_point now);
    Call* callWithId(std::int32_t callId);

    Attach attach_ = Attach::NotAttached;
    std::int32_t protocol_ = 0;
    std::optional<QString> dialled_;
    std::optional<Call> call_;
    // A call coming in, not yet answered; or the last one missed.
    std::optional<Call> incoming_;
    // What the client told of a call before its first status.
    std::optional<Call> early_;
    std::optional<skype::TSkypeConnStatus> conn_;
    std::optional<Notice> notice_;
    // Why the line is down, in the phone's words; empty: no cause told.
    QString lineCause_;
    // The phone has no sound device: calls carry no audio.
    bool noSound_ = false;
};

}  // namespace tolvane
