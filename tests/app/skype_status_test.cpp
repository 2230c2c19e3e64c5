// SPDX-License-Identifier: GPL-3.0-or-later
// The status line's logic without a window: SkypeStatus folds the Skype
// component's events into the line's text, its tooltip and whether "Hang up"
// applies.
#include "app/skype_status.h"

#include "tests/support/app_support.h"
#include "tests/support/case_name.h"

#include <QTime>

#include <functional>
#include <gtest/gtest.h>
#include <vector>

using tolvane::SkypeStatus;
using namespace std::chrono_literals;

namespace {

// Tests SkypeStatus, the status line's state, by replaying event sequences and checking the View
// it renders, with no window involved. The two parameterised suites build a fresh SkypeStatus per
// case, apply its Steps in order, then render view() at a fixed offset from t0. The Step helpers
// below turn the component's calls into closures so that a case reads as a short script. The plain
// tests check things the tables cannot: what dialRefusal returns, the line text, how phone causes
// are parsed, which follow-up callInfo asks for, when counting runs, and how durations are
// formatted.
const SkypeStatus::Clock::time_point t0{};

using Step = std::function<void(SkypeStatus&)>;

// Protocol 4 is the default because kAttached and most expected texts say "protocol 4"; cases that
// pass 3 show that the protocol number reaches the text.
Step attached(int protocol = 4) {
    return [protocol](SkypeStatus& s) { s.attachSucceeded(protocol); };
}
// The lambda captures the raw pointer, not a copy of the text, so the argument must outlive the
// Step; string literals do, because they have static storage.
Step dialled(const char* name) {
    return [name](SkypeStatus& s) { s.dialled(QString::fromUtf8(name)); };
}
// The status word is Latin-1 and the event is stamped t0 + at, so durations come out as plain
// differences: INPROGRESS at 10s, viewed at 75s, gives 65 s, shown as 1:05.
Step callStatus(int id, const char* status, std::chrono::seconds at = 0s) {
    return [=](SkypeStatus& s) { s.callInfo(id, tolvane::skype::cpStatus, QString::fromLatin1(status), t0 + at); };
}
// Properties other than the status are always stamped t0, because these cases never read a time
// from them; the cases use it for the partner handle, the type and the failure reason.
Step callProperty(int id, tolvane::skype::TSkypeCallProperty property, const char* value) {
    return [=](SkypeStatus& s) { s.callInfo(id, property, QString::fromUtf8(value), t0); };
}

using tolvane::skype::CallMedia;
// Short aliases keep the media rows of the table readable.
constexpr CallMedia Silent = CallMedia::Silent, Flowing = CallMedia::Flowing, Lost = CallMedia::Lost;
// The third field is silence already counted before the report, and the view adds the time since:
// Silent with 5 at 40s, viewed at 47s, gives 5 + (47 − 40) = 12 s.
Step media(int id, std::chrono::seconds at, CallMedia what, int seconds = 0) {
    return [=](SkypeStatus& s) { s.callMedia({id, what, seconds}, t0 + at); };
}

// One row of the first table: a label, the events in order, the offset from t0 at which the view
// is rendered, and the text, tooltip and Hang-up flag that view must show.
struct StatusCase {
    const char* name;
    std::vector<Step> steps;
    std::chrono::seconds viewedAt;
    QString text;
    QString toolTip;
    bool canHangUp;
};

// The fixture holds no state; each run builds its own SkypeStatus from GetParam().
class StatusLine : public ::testing::TestWithParam<StatusCase> {};

// Passed as the name generator to both INSTANTIATE_TEST_SUITE_P calls.
const tolvane::testing::CaseName caseName;

// A fresh object per case keeps state from leaking between rows. canHangUp is checked both on the
// view and against callToHangUp(), so the button's flag and the call it would end must always
// agree.
TEST_P(StatusLine, ShowsWhatHappened) {
    const StatusCase& c = GetParam();
    SkypeStatus status;
    for (const Step& step : c.steps) step(status);
    const SkypeStatus::View view = status.view(t0 + c.viewedAt);
    EXPECT_EQ(view.text, c.text);
    EXPECT_EQ(view.toolTip, c.toolTip);
    EXPECT_EQ(view.canHangUp, c.canHangUp);
    EXPECT_EQ(status.callToHangUp().has_value(), c.canHangUp);
}

// Named once here because several attach cases reuse them; the other one-off events are written
// inline in their rows.
const auto requested = [](SkypeStatus& s) { s.attachRequested(); };
const auto unanswered = [](SkypeStatus& s) { s.attachUnanswered(); };

// Points to note in these rows. "late timeout after an answer": an unanswered event after a
// success leaves the attached text. "on hold keeps counting": in progress at 0s, held at 5s,
// viewed at 12s gives 0:12. "finished after talking": 83s gives 1:23, fixed even when viewed at
// 600s. "hang up too late": Hang up stays possible after error 24 because call 7 still rings. "a
// refused dial": the name from a failed dial is not given to call 9. "held while silent": hold and
// resume clear the silence.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusLine,
    ::testing::Values(
        // The attach.
        StatusCase{"fresh", {}, 0s, "Not attached to Skype. Press Step 1.", "", false},
        StatusCase{"looking", {requested}, 0s, "Looking for Skype…", "", false},
        StatusCase{
            "no client answered", {requested, unanswered}, 0s, "No answer from Skype. Is it running?", "", false},
        StatusCase{"late timeout after an answer",
                   {requested, attached(), unanswered},
                   0s,
                   "Attached to Skype (protocol 4).",
                   "",
                   false},
        StatusCase{"pending",
                   {requested, [](SkypeStatus& s) { s.attachPending(); }},
                   0s,
                   "Waiting for Skype to allow access…",
                   "",
                   false},
        StatusCase{"client settles a lower protocol",
                   {attached(4), [](SkypeStatus& s) { s.protocolSettled(3); }},
                   0s,
                   "Attached to Skype (protocol 3).",
                   "",
                   false},
        StatusCase{"refused",
                   {[](SkypeStatus& s) { s.attachRefused(); }},
                   0s,
                   "Skype refused access. Allow it in Skype, then press Step 1.",
                   "",
                   false},
        StatusCase{"not available",
                   {[](SkypeStatus& s) { s.apiNotAvailable(); }},
                   0s,
                   "Skype is not available: not running or not signed in.",
                   "",
                   false},
        StatusCase{"available again",
                   {[](SkypeStatus& s) { s.apiNotAvailable(); }, [](SkypeStatus& s) { s.apiAvailable(); }},
                   0s,
                   "Skype is available again. Press Step 1.",
                   "",
                   false},
        // Dialling and the call's course.
        StatusCase{
            "dial while detached", {dialled("echo123")}, 0s, "Not attached to Skype. Press Step 1 first.", "", false},
        StatusCase{"dialled, no call yet", {attached(), dialled("echo123")}, 0s, "Calling echo123…", "", false},
        StatusCase{"routing",
                   {attached(), dialled("echo123"), callStatus(7, "UNPLACED"), callStatus(7, "ROUTING")},
                   0s,
                   "Calling echo123…",
                   "",
                   true},
        StatusCase{"ringing",
                   {attached(), dialled("echo123"), callStatus(7, "ROUTING"), callStatus(7, "RINGING")},
                   0s,
                   "Ringing echo123…",
                   "",
                   true},
        StatusCase{"in progress, running",
                   {attached(), dialled("echo123"), callStatus(7, "RINGING"), callStatus(7, "INPROGRESS", 10s)},
                   75s,
                   "In call with echo123 (1:05)",
                   "",
                   true},
        StatusCase{"on hold keeps counting",
                   {attached(), dialled("echo123"), callStatus(7, "INPROGRESS", 0s), callStatus(7, "ONHOLD", 5s)},
                   12s,
                   "Call with echo123 on hold (0:12)",
                   "",
                   true},
        StatusCase{"finished after talking",
                   {attached(), dialled("echo123"), callStatus(7, "INPROGRESS", 0s), callStatus(7, "FINISHED", 83s)},
                   600s,
                   "Call with echo123 ended (1:23).",
                   "",
                   false},
        StatusCase{"finished before answered",
                   {attached(), dialled("echo123"), callStatus(7, "RINGING"), callStatus(7, "FINISHED")},
                   0s,
                   "Call to echo123 ended.",
                   "",
                   false},
        StatusCase{"busy", {attached(), dialled("echo123"), callStatus(7, "BUSY")}, 0s, "echo123 is busy.", "", false},
        StatusCase{"refused call",
                   {attached(), dialled("echo123"), callStatus(7, "REFUSED")},
                   0s,
                   "echo123 refused the call.",
                   "",
                   false},
        StatusCase{"missed", {attached(), callStatus(7, "MISSED")}, 0s, "Missed call from the other side.", "", false},
        StatusCase{"cancelled",
                   {attached(), dialled("echo123"), callStatus(7, "CANCELLED")},
                   0s,
                   "Call to echo123 cancelled.",
                   "",
                   false},
        StatusCase{"failed, reason not yet known",
                   {attached(), dialled("echo123"), callStatus(7, "FAILED")},
                   0s,
                   "Call to echo123 failed.",
                   "",
                   false},
        StatusCase{"failed with its reason",
                   {attached(), dialled("echo123"), callStatus(7, "FAILED"),
                    callProperty(7, tolvane::skype::cpFailureReason, "3")},
                   0s,
                   "Call to echo123 failed: the other side is offline.",
                   "",
                   false},
        StatusCase{
            "failed with an unknown reason",
            {attached(), dialled("x"), callStatus(7, "FAILED"), callProperty(7, tolvane::skype::cpFailureReason, "99")},
            0s,
            "Call to x failed: reason 99.",
            "",
            false},
        StatusCase{"an unknown status word",
                   {attached(), dialled("echo123"), callStatus(7, "VM_SENT")},
                   0s,
                   "Call with echo123: VM_SENT",
                   "",
                   false},
        StatusCase{"a call nobody dialled rings: it comes in, the status line stays",
                   {attached(), callStatus(9, "RINGING"), callProperty(9, tolvane::skype::cpPartnerHandle, "alice")},
                   0s,
                   "Attached to Skype (protocol 4).",
                   "",
                   false},
        StatusCase{"a call nobody dialled here, placed in the client",
                   {attached(), callStatus(9, "ROUTING"), callProperty(9, tolvane::skype::cpPartnerHandle, "alice")},
                   0s,
                   "Calling alice…",
                   "",
                   true},
        StatusCase{"a late end of another call leaves the current one",
                   {attached(), dialled("echo123"), callStatus(7, "INPROGRESS"), callStatus(3, "FINISHED")},
                   1s,
                   "In call with echo123 (0:01)",
                   "",
                   true},
        StatusCase{"the next call after one ended",
                   {attached(), dialled("a"), callStatus(7, "FINISHED"), dialled("b"), callStatus(8, "ROUTING")},
                   0s,
                   "Calling b…",
                   "",
                   true},
        StatusCase{
            "the client goes away during a call",
            {attached(), dialled("echo123"), callStatus(7, "INPROGRESS"), [](SkypeStatus& s) { s.apiNotAvailable(); }},
            0s,
            "Skype is not available: not running or not signed in.",
            "",
            false},
        StatusCase{
            "a failure reason for another call is not this call's",
            {attached(), dialled("a"), callStatus(7, "FAILED"), callProperty(6, tolvane::skype::cpFailureReason, "3")},
            0s,
            "Call to a failed.",
            "",
            false},
        // Faults: operator words on the line, the client's text in the tooltip.
        StatusCase{"cannot call this name",
                   {attached(), dialled("no such"), [](SkypeStatus& s) { s.clientError(34, "Invalid user handle"); }},
                   0s,
                   "Skype cannot call this name.",
                   "ERROR 34 Invalid user handle",
                   false},
        StatusCase{"empty name",
                   {attached(), dialled(""), [](SkypeStatus& s) { s.clientError(4, "Empty target not allowed"); }},
                   0s,
                   "No Skype name to call: type one first.",
                   "ERROR 4 Empty target not allowed",
                   false},
        StatusCase{"hang up too late",
                   {attached(), dialled("a"), callStatus(7, "RINGING"),
                    [](SkypeStatus& s) { s.clientError(24, "Cannot hangup inactive call"); }},
                   0s,
                   "The call has already ended.",
                   "ERROR 24 Cannot hangup inactive call",
                   true},
        StatusCase{"unknown call",
                   {attached(), [](SkypeStatus& s) { s.clientError(20, "Unknown call"); }},
                   0s,
                   "Skype no longer knows this call.",
                   "ERROR 20 Unknown call",
                   false},
        StatusCase{"any other error",
                   {attached(), [](SkypeStatus& s) { s.clientError(501, "Something new"); }},
                   0s,
                   "Skype could not do that: Something new.",
                   "ERROR 501 Something new",
                   false},
        StatusCase{"an error without words",
                   {attached(), [](SkypeStatus& s) { s.clientError(77, ""); }},
                   0s,
                   "Skype reported error 77.",
                   "ERROR 77 ",
                   false},
        StatusCase{"refused by the protocol",
                   {attached(3), [](SkypeStatus& s) { s.notSupported("Call property JOIN_CONFERENCE not readable"); }},
                   0s,
                   "Not allowed with Skype protocol 3.",
                   "Call property JOIN_CONFERENCE not readable",
                   false},
        StatusCase{"a refused dial names no later call",
                   {attached(), dialled("x"), [](SkypeStatus& s) { s.clientError(34, "Invalid user handle"); },
                    callStatus(9, "ROUTING")},
                   0s,
                   "Calling the other side…",
                   "",
                   true},
        StatusCase{"the next call event replaces a fault",
                   {attached(), dialled("a"), callStatus(7, "RINGING"), [](SkypeStatus& s) { s.clientError(501, "x"); },
                    callStatus(7, "INPROGRESS")},
                   0s,
                   "In call with a (0:00)",
                   "",
                   true},
        // The phone's word on the call's media.
        StatusCase{"silent, the seconds counting",
                   {attached(), dialled("doctor"), callStatus(7, "INPROGRESS"), media(7, 40s, Silent, 5)},
                   47s,
                   "No sound from doctor for 12 s (in call, 0:47)",
                   "",
                   true},
        StatusCase{"heard again",
                   {attached(), dialled("doctor"), callStatus(7, "INPROGRESS"), media(7, 40s, Silent, 5),
                    media(7, 45s, Flowing)},
                   47s,
                   "In call with doctor (0:47)",
                   "",
                   true},
        StatusCase{"about another call",
                   {attached(), dialled("doctor"), callStatus(7, "INPROGRESS"), media(8, 40s, Silent, 5)},
                   47s,
                   "In call with doctor (0:47)",
                   "",
                   true},
        StatusCase{"held while silent",
                   {attached(), dialled("doctor"), callStatus(7, "INPROGRESS"), media(7, 40s, Silent, 5),
                    callStatus(7, "ONHOLD", 45s), callStatus(7, "INPROGRESS", 50s)},
                   55s,
                   "In call with doctor (0:55)",
                   "",
                   true},
        StatusCase{
            "given up for lost",
            {attached(), dialled("doctor"), callStatus(7, "INPROGRESS"), media(7, 40s, Silent, 5), media(7, 65s, Lost),
             callStatus(7, "FAILED", 65s), callProperty(7, tolvane::skype::cpFailureReason, "5")},
            70s,
            "Call to doctor failed: the connection to the other side was lost.",
            "",
            false},
        StatusCase{"lost told after the call ended changes nothing",
                   {attached(), dialled("doctor"), callStatus(7, "INPROGRESS"), callStatus(7, "FINISHED", 9s),
                    media(7, 10s, Lost)},
                   10s,
                   "Call with doctor ended (0:09).",
                   "",
                   false}),
    caseName);

// --- A call coming in, and the line's state ---------------------------------

Step ringsIn(int id, const char* caller, const char* type = "INCOMING_P2P") {
    // Sends the status, then the type, then the partner, all at t0. The type decides the
    // direction: the same RINGING with OUTGOING_P2P shows as "Ringing echo123…" on the status
    // line, not as an incoming call.
    return [=](SkypeStatus& s) {
        s.callInfo(id, tolvane::skype::cpStatus, QStringLiteral("RINGING"), t0);
        s.callInfo(id, tolvane::skype::cpType, QString::fromLatin1(type), t0);
        s.callInfo(id, tolvane::skype::cpPartnerHandle, QString::fromUtf8(caller), t0);
    };
}
// The extra QTime is the wall-clock moment of the end; the missed-call text shows it, as in "at
// 10:07".
Step endsAt(int id, const char* status, QTime at) {
    return [=](SkypeStatus& s) { s.callInfo(id, tolvane::skype::cpStatus, QString::fromLatin1(status), t0, at); };
}
// Asking callToDecline() is itself the decline: a row that calls it before the end shows nothing
// afterwards, while the same FINISHED without it shows as a missed call.
const auto declined = [](SkypeStatus& s) { EXPECT_TRUE(s.callToDecline().has_value()); };
// The client's window went away at 0:09, 10:07 on the wall clock.
const auto phoneStopped = [](SkypeStatus& s) { s.clientGone(t0 + 9s, QTime(10, 7)); };

// One row of the incoming table: the incoming-call text, whether Answer and Decline apply, the
// status line and whether Hang up applies.
struct IncomingCase {
    const char* name;
    std::vector<Step> steps;
    QString incoming;
    bool canAnswer;
    bool canDecline;
    QString text;  // the status line
    bool canHangUp;
};

class IncomingLine : public ::testing::TestWithParam<IncomingCase> {};

// Every row is viewed at t0 + 5s, so a call put in progress at t0 reads (0:05). Answer is checked
// both on the view and against callToAnswer(), so those two must agree.
TEST_P(IncomingLine, ShowsTheCallComingIn) {
    const IncomingCase& c = GetParam();
    SkypeStatus status;
    for (const Step& step : c.steps) step(status);
    const SkypeStatus::View view = status.view(t0 + 5s);
    EXPECT_EQ(view.incoming, c.incoming);
    EXPECT_EQ(view.canAnswer, c.canAnswer);
    EXPECT_EQ(status.callToAnswer().has_value(), c.canAnswer);
    EXPECT_EQ(view.canDecline, c.canDecline);
    EXPECT_EQ(view.text, c.text);
    EXPECT_EQ(view.canHangUp, c.canHangUp);
}

// The same wall-clock time that phoneStopped passes, so every missed-call row expects "at 10:07".
const QTime kTen{10, 7};
const QString kAttached = QStringLiteral("Attached to Skype (protocol 4).");

// Points to note in these rows. During a call a second caller can be declined but not answered.
// With two ringing at once only the first is shown. A missed call stays until another call
// replaces it or a new attach clears it, and it survives the phone stopping and a re-attach. After
// the phone stops and is attached again, a ringing call 7 counts as new, not as the old call 7.
INSTANTIATE_TEST_SUITE_P(
    Table, IncomingLine,
    ::testing::Values(
        IncomingCase{"nothing", {attached()}, "", false, false, kAttached, false},
        IncomingCase{
            "rings", {attached(), ringsIn(5, "dr.lee")}, "Incoming call from dr.lee", true, true, kAttached, false},
        IncomingCase{"from a telephone",
                     {attached(), ringsIn(5, "+3215550100", "INCOMING_PSTN")},
                     "Incoming call from +3215550100",
                     true,
                     true,
                     kAttached,
                     false},
        IncomingCase{"caller not yet known",
                     {attached(), callStatus(5, "RINGING")},
                     "Incoming call from an unknown caller",
                     true,
                     true,
                     kAttached,
                     false},
        IncomingCase{"while detached nothing can be done",
                     {ringsIn(5, "dr.lee")},
                     "Incoming call from dr.lee",
                     false,
                     false,
                     "Not attached to Skype. Press Step 1.",
                     false},
        IncomingCase{"answered: the status line has it",
                     {attached(), ringsIn(5, "dr.lee"), callStatus(5, "INPROGRESS")},
                     "",
                     false,
                     false,
                     "In call with dr.lee (0:05)",
                     true},
        IncomingCase{"answered, then held: Hang up still ends it",
                     {attached(), ringsIn(5, "dr.lee"), callStatus(5, "INPROGRESS"), callStatus(5, "LOCALHOLD")},
                     "",
                     false,
                     false,
                     "Call with dr.lee on hold (0:05)",
                     true},
        IncomingCase{"the caller gave up: missed",
                     {attached(), ringsIn(5, "dr.lee"), endsAt(5, "MISSED", kTen)},
                     "Missed call from dr.lee at 10:07",
                     false,
                     false,
                     kAttached,
                     false},
        IncomingCase{"ended unanswered otherwise: missed as well",
                     {attached(), ringsIn(5, "dr.lee"), endsAt(5, "FINISHED", kTen)},
                     "Missed call from dr.lee at 10:07",
                     false,
                     false,
                     kAttached,
                     false},
        IncomingCase{"declined here: gone",
                     {attached(), ringsIn(5, "dr.lee"), declined, endsAt(5, "FINISHED", kTen)},
                     "",
                     false,
                     false,
                     kAttached,
                     false},
        IncomingCase{"declined in the client: gone",
                     {attached(), ringsIn(5, "dr.lee"), endsAt(5, "REFUSED", kTen)},
                     "",
                     false,
                     false,
                     kAttached,
                     false},
        IncomingCase{
            "missed stays until the next call",
            {attached(), ringsIn(5, "dr.lee"), endsAt(5, "MISSED", kTen), dialled("echo123"), callStatus(6, "ROUTING")},
            "",
            false,
            false,
            "Calling echo123…",
            true},
        IncomingCase{"missed replaced by the next call coming in",
                     {attached(), ringsIn(5, "dr.lee"), endsAt(5, "MISSED", kTen), ringsIn(6, "dr.kim")},
                     "Incoming call from dr.kim",
                     true,
                     true,
                     kAttached,
                     false},
        IncomingCase{"a second call while one is on: declined, not answered",
                     {attached(), dialled("echo123"), callStatus(7, "INPROGRESS"), ringsIn(8, "dr.lee")},
                     "Incoming call from dr.lee",
                     false,
                     true,
                     "In call with echo123 (0:05)",
                     true},
        IncomingCase{"the second call ends: the first goes on",
                     {attached(), dialled("echo123"), callStatus(7, "INPROGRESS"), ringsIn(8, "dr.lee"), declined,
                      endsAt(8, "FINISHED", kTen)},
                     "",
                     false,
                     false,
                     "In call with echo123 (0:05)",
                     true},
        IncomingCase{"a third ringing at once is left to the client",
                     {attached(), ringsIn(5, "dr.lee"), ringsIn(6, "dr.kim")},
                     "Incoming call from dr.lee",
                     true,
                     true,
                     kAttached,
                     false},
        IncomingCase{"rings here but was placed in the client",
                     {attached(), ringsIn(5, "echo123", "OUTGOING_P2P")},
                     "",
                     false,
                     false,
                     "Ringing echo123…",
                     true},
        IncomingCase{"the phone stops while it rings: missed",
                     {attached(), ringsIn(5, "dr.lee"), phoneStopped},
                     "Missed call from dr.lee at 10:07",
                     false,
                     false,
                     "The phone program stopped.",
                     false},
        IncomingCase{"the phone stops during a call: it failed",
                     {attached(), dialled("doctor"), callStatus(7, "INPROGRESS"), phoneStopped},
                     "",
                     false,
                     false,
                     "Call to doctor failed: the phone program stopped.",
                     false},
        IncomingCase{"the phone stops after a call ended: only the stop is news",
                     {attached(), dialled("doctor"), callStatus(7, "FINISHED"), phoneStopped},
                     "",
                     false,
                     false,
                     "The phone program stopped.",
                     false},
        IncomingCase{"Step 2 while the phone is stopped",
                     {attached(), phoneStopped, dialled("doctor")},
                     "",
                     false,
                     false,
                     "Not attached: the phone program stopped.",
                     false},
        IncomingCase{"a missed call stays on show when the phone is back",
                     {attached(), ringsIn(5, "dr.lee"), phoneStopped, attached()},
                     "Missed call from dr.lee at 10:07",
                     false,
                     false,
                     kAttached,
                     false},
        // The phone numbers its calls from 1 again: its new call 7 rings in,
        // it is not the old call 7 the operator dialled.
        IncomingCase{"the phone's numbers start again",
                     {attached(), dialled("doctor"), callStatus(7, "INPROGRESS"), phoneStopped, attached(),
                      ringsIn(7, "dr.kim")},
                     "Incoming call from dr.kim",
                     true,
                     true,
                     kAttached,
                     false},
        IncomingCase{"a new attach forgets it",
                     {attached(), ringsIn(5, "dr.lee"), [](SkypeStatus& s) { s.apiNotAvailable(); }},
                     "",
                     false,
                     false,
                     "Skype is not available: not running or not signed in.",
                     false}),
    caseName);

// Why "Step 2" would place nothing, in the audit trail's words.
TEST(StatusLine, DialRefusedWithoutAClientOrALine) {
    // dialRefusal gives a reason in lower-case words, or nullopt when a dial may go ahead; a fresh
    // object is not attached.
    SkypeStatus status;
    EXPECT_EQ(status.dialRefusal(), QStringLiteral("not attached"));
    status.attachSucceeded(4);
    // Text after << is printed only when the check fails; it notes that an unknown line state does
    // not block dialling.
    EXPECT_EQ(status.dialRefusal(), std::nullopt) << "the line is still being asked";
    // A line that is down still dials: the provider decides.
    status.connStatus(tolvane::skype::csOffline);
    EXPECT_EQ(status.dialRefusal(), std::nullopt);
    // The single-argument call gives a stopped phone priority over attachment for dialling, and it
    // sends the line text back to "unknown".
    status.clientGone(t0);
    EXPECT_EQ(status.dialRefusal(), QStringLiteral("the phone program stopped"));
    EXPECT_EQ(status.view(t0).line, QStringLiteral("Line: unknown until Skype is attached."));
}

// Before an attach the line is unknown; right after one it is being asked; each connStatus then
// replaces the text.
TEST(LineState, FollowsTheClientsConnection) {
    SkypeStatus status;
    EXPECT_EQ(status.view(t0).line, QStringLiteral("Line: unknown until Skype is attached."));
    status.attachSucceeded(4);
    EXPECT_EQ(status.view(t0).line, QStringLiteral("Line: asking Skype…"));
    const struct {
        tolvane::skype::TSkypeConnStatus status;
        const char* line;
    } cases[] = {
        {tolvane::skype::csOffline, "Line: not registered with the telephone provider."},
        {tolvane::skype::csConnecting, "Line: registering with the telephone provider…"},
        {tolvane::skype::csPausing, "Line: going offline…"},
        {tolvane::skype::csOnline, "Line: registered with the telephone provider."},
        {tolvane::skype::csLoggedOut, "Line: Skype is signed out."},
    };
    // The states run in table order on one object, so each text must depend only on the latest
    // state, not on the one before it.
    for (const auto& c : cases) {
        status.connStatus(c.status);
        EXPECT_EQ(status.view(t0).line, QString::fromUtf8(c.line)) << c.line;
    }
    // Another attach: the connection must be asked again.
    status.apiNotAvailable();
    EXPECT_EQ(status.view(t0).line, QStringLiteral("Line: unknown until Skype is attached."));
}

// The phone's causes (TOLVANE_CAUSE) on the line they concern.
TEST(LineState, ShowsThePhonesCauseInPlainWords) {
    // Each word list is appended to "TOLVANE_CAUSE LINE "; the first word picks the wording and
    // the rest is quoted as it stands. A word the window does not know still shows, and NONE gives
    // the plain offline text.
    const struct {
        const char* words;
        const char* line;
    } cases[] = {
        {"CREDENTIALS sip:alice@pbx",
         "Line: not registered: the provider refused the user name or password of sip:alice@pbx."},
        {"UNKNOWN_USER sip:alice@pbx", "Line: not registered: the provider does not know the user sip:alice@pbx."},
        {"UNREACHABLE sip:alice@pbx", "Line: not registered: the provider of sip:alice@pbx cannot be reached."},
        {"CERTIFICATE pbx:5061",
         "Line: not registered: the TLS certificate of pbx:5061 was refused: it is not trusted, or not for that "
         "host."},
        {"OLD_TLS pbx:5061", "Line: not registered: pbx:5061 was refused: it offers no TLS 1.2 or later."},
        {"REFUSED 423 Interval Too Brief",
         "Line: not registered: the provider refused the registration (423 Interval Too Brief)."},
        // Words this window does not know yet are still shown.
        {"QUOTA exceeded", "Line: not registered: the phone reports QUOTA exceeded."},
        {"NONE", "Line: not registered with the telephone provider."},
    };
    // A fresh attached, offline object per row, so one row's cause can never show in the next.
    for (const auto& c : cases) {
        SkypeStatus status;
        status.attachSucceeded(4);
        status.connStatus(tolvane::skype::csOffline);
        EXPECT_TRUE(status.phoneCause(QStringLiteral("TOLVANE_CAUSE LINE ") + QString::fromUtf8(c.words)));
        EXPECT_EQ(status.view(t0).line, QString::fromUtf8(c.line)) << c.words;
    }

    // One object through the remaining steps, to test when a cause is kept and when it is dropped.
    SkypeStatus status;
    // Not attached: nobody we know told it.
    EXPECT_TRUE(status.phoneCause(QStringLiteral("TOLVANE_CAUSE LINE CREDENTIALS sip:a@b")));
    status.attachSucceeded(4);
    status.connStatus(tolvane::skype::csOffline);
    EXPECT_EQ(status.view(t0).line, QStringLiteral("Line: not registered with the telephone provider."));
    // False for a message that is not a cause, so the caller can pass it on.
    EXPECT_FALSE(status.phoneCause(QStringLiteral("CONNSTATUS OFFLINE")));
    // The return value is not needed here; the cause is kept for the offline line.
    status.phoneCause(QStringLiteral("TOLVANE_CAUSE LINE UNREACHABLE sip:a@b"));
    // Trying again, the last cause stays in sight; registered, it goes.
    status.connStatus(tolvane::skype::csConnecting);
    // While registering again, the last failure is shown after the new state instead of being
    // lost.
    EXPECT_EQ(status.view(t0).line,
              QStringLiteral("Line: registering again… Last try: the provider of sip:a@b cannot be reached."));
    // NONE clears the stored cause before registration succeeds, so the online text carries no
    // stale reason.
    status.phoneCause(QStringLiteral("TOLVANE_CAUSE LINE NONE"));
    status.connStatus(tolvane::skype::csOnline);
    EXPECT_EQ(status.view(t0).line, QStringLiteral("Line: registered with the telephone provider."));
    // A new attach forgets it.
    status.phoneCause(QStringLiteral("TOLVANE_CAUSE LINE UNREACHABLE sip:a@b"));
    // A new attach drops the stored UNREACHABLE cause, so being offline shows the plain text.
    status.attachSucceeded(4);
    status.connStatus(tolvane::skype::csOffline);
    EXPECT_EQ(status.view(t0).line, QStringLiteral("Line: not registered with the telephone provider."));
}

// An AUDIO cause adds to both texts: a sentence after the line state, and a clause after the
// in-call text; NONE removes both.
TEST(LineState, NoSoundDeviceOnTheLineAndInTheCall) {
    SkypeStatus status;
    status.attachSucceeded(4);
    status.connStatus(tolvane::skype::csOnline);
    status.phoneCause(QStringLiteral("TOLVANE_CAUSE AUDIO NO_DEVICE"));
    EXPECT_EQ(status.view(t0).line,
              QStringLiteral("Line: registered with the telephone provider. No sound device: calls carry no audio."));
    status.dialled(QStringLiteral("doctor"));
    // Started at t0 and viewed at t0 + 5s, so the call reads (0:05).
    status.callInfo(1, tolvane::skype::cpStatus, QStringLiteral("INPROGRESS"), t0);
    EXPECT_EQ(status.view(t0 + 5s).text, QStringLiteral("In call with doctor (0:05), without sound: no sound device"));
    status.phoneCause(QStringLiteral("TOLVANE_CAUSE AUDIO NONE"));
    EXPECT_EQ(status.view(t0 + 5s).text, QStringLiteral("In call with doctor (0:05)"));
    EXPECT_EQ(status.view(t0).line, QStringLiteral("Line: registered with the telephone provider."));
}

// A call cause changes how the failure reason is worded for that call only; call 2 fails with the
// same reason 6 and, with no cause of its own, gets the usual wording.
TEST(StatusLine, EncryptionRefusedIsNoCodecFault) {
    SkypeStatus status;
    status.attachSucceeded(4);
    status.dialled(QStringLiteral("doctor"));
    status.callInfo(1, tolvane::skype::cpStatus, QStringLiteral("ROUTING"), t0);
    // The cause arrives before the failure reason and the FAILED status, so it must be stored and
    // applied when the failure is worded.
    EXPECT_TRUE(status.phoneCause(QStringLiteral("TOLVANE_CAUSE CALL 1 ENCRYPTION_REFUSED")));
    status.callInfo(1, tolvane::skype::cpFailureReason, QStringLiteral("6"), t0);
    status.callInfo(1, tolvane::skype::cpStatus, QStringLiteral("FAILED"), t0);
    EXPECT_EQ(status.view(t0).text, QStringLiteral("Call to doctor failed: the other side refused encrypted media."));
    // Another call's cause leaves this one alone.
    status.dialled(QStringLiteral("nurse"));
    status.callInfo(2, tolvane::skype::cpStatus, QStringLiteral("ROUTING"), t0);
    // The cause names call 7, not the current call 2, so the wording below stays the usual one.
    status.phoneCause(QStringLiteral("TOLVANE_CAUSE CALL 7 ENCRYPTION_REFUSED"));
    status.callInfo(2, tolvane::skype::cpFailureReason, QStringLiteral("6"), t0);
    status.callInfo(2, tolvane::skype::cpStatus, QStringLiteral("FAILED"), t0);
    EXPECT_EQ(status.view(t0).text, QStringLiteral("Call to nurse failed: no common codec."));
}

// ringingFrom is the caller's name while the call can still be answered; when it is missed it
// becomes nullopt.
TEST(IncomingLine, TellsWhoRingsWhileTheCallCanBeAnswered) {
    SkypeStatus status;
    status.attachSucceeded(4);
    status.callInfo(5, tolvane::skype::cpType, QStringLiteral("INCOMING_P2P"), t0);
    status.callInfo(5, tolvane::skype::cpPartnerHandle, QStringLiteral("doctor"), t0);
    status.callInfo(5, tolvane::skype::cpStatus, QStringLiteral("RINGING"), t0);
    EXPECT_EQ(status.view(t0).ringingFrom, QStringLiteral("doctor"));
    status.callInfo(5, tolvane::skype::cpStatus, QStringLiteral("MISSED"), t0);
    EXPECT_EQ(status.view(t0).ringingFrom, std::nullopt);
}

// callInfo returns a follow-up request: FailureReason only for FAILED; every other status word
// shown, and the reason itself, ask for None.
TEST(StatusLine, OnlyAFailedCallAsksForItsReason) {
    SkypeStatus status;
    status.attachSucceeded(4);
    // Every word goes to the same call 7 in turn; none of them, FINISHED and REFUSED included,
    // asks for anything.
    for (const char* word : {"UNPLACED", "ROUTING", "RINGING", "INPROGRESS", "FINISHED", "BUSY", "REFUSED"})
        EXPECT_EQ(status.callInfo(7, tolvane::skype::cpStatus, word, t0), SkypeStatus::FollowUp::None) << word;
    EXPECT_EQ(status.callInfo(8, tolvane::skype::cpStatus, "FAILED", t0), SkypeStatus::FollowUp::FailureReason);
    EXPECT_EQ(status.callInfo(8, tolvane::skype::cpFailureReason, "1", t0), SkypeStatus::FollowUp::None);
}

// A call that rings unannounced is asked what it is and who calls, unless
// the client has told both already.
TEST(StatusLine, AnUnknownRingingCallIsIdentified) {
    SkypeStatus status;
    status.attachSucceeded(4);
    EXPECT_EQ(status.callInfo(5, tolvane::skype::cpStatus, "RINGING", t0), SkypeStatus::FollowUp::Identify);
    EXPECT_EQ(status.callInfo(5, tolvane::skype::cpType, "INCOMING_P2P", t0), SkypeStatus::FollowUp::None);
    status.callInfo(5, tolvane::skype::cpStatus, "FINISHED", t0);
    // Call 6 has its type and partner before it rings, so RINGING asks for nothing and the view
    // already names the caller.
    status.callInfo(6, tolvane::skype::cpType, "INCOMING_PSTN", t0);
    status.callInfo(6, tolvane::skype::cpPartnerHandle, "+3215550100", t0);
    EXPECT_EQ(status.callInfo(6, tolvane::skype::cpStatus, "RINGING", t0), SkypeStatus::FollowUp::None);
    EXPECT_EQ(status.view(t0).incoming, QStringLiteral("Incoming call from +3215550100"));
}

// counting() is true only while the call is in progress: not while ringing, and not after it has
// finished.
TEST(StatusLine, CountsOnlyWhileTalking) {
    SkypeStatus status;
    status.attachSucceeded(4);
    status.dialled("a");
    status.callInfo(7, tolvane::skype::cpStatus, "RINGING", t0);
    EXPECT_FALSE(status.counting());
    status.callInfo(7, tolvane::skype::cpStatus, "INPROGRESS", t0);
    EXPECT_TRUE(status.counting());
    status.callInfo(7, tolvane::skype::cpStatus, "FINISHED", t0 + 5s);
    EXPECT_FALSE(status.counting());
}

// Negative times are shown as 0:00; hours appear only from 3600 s: 3723 s = 1 h 2 min 3 s gives
// 1:02:03, while 3599 s stays 59:59.
TEST(StatusLine, Durations) {
    const struct {
        std::chrono::seconds elapsed;
        const char* text;
    } cases[] = {{-3s, "0:00"}, {0s, "0:00"}, {59s, "0:59"}, {65s, "1:05"}, {3599s, "59:59"}, {3723s, "1:02:03"}};
    for (const auto& c : cases) EXPECT_EQ(SkypeStatus::duration(c.elapsed), QString::fromLatin1(c.text)) << c.text;
}

}  // namespace
