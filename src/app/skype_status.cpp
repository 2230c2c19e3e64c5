// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/skype_status.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace tolvane {

namespace {
// The call statuses of a call that is still on: "Hang up" can end it.
const QStringList kActive{"UNPLACED",   "ROUTING", "EARLYMEDIA", "RINGING",
                          "INPROGRESS", "ONHOLD",  "LOCALHOLD",  "REMOTEHOLD"};
// The answered statuses, a subset of kActive. They set a call's start time and decide whether its
// duration counts.
const QStringList kTalking{"INPROGRESS", "ONHOLD", "LOCALHOLD", "REMOTEHOLD"};

// Used when the client has not told the partner's handle.
QString nameOrOtherSide(const QString& name) { return name.isEmpty() ? SkypeStatus::tr("the other side") : name; }

const QString kRinging = QStringLiteral("RINGING");
}  // namespace

// Every attach change passes through here, so each entry point below clears the per-call state.
// protocol_ is left as it was; attachSucceeded() sets it after the reset.
void SkypeStatus::setAttach(Attach attach) {
    // A new attach state starts afresh: the client may be another one, and
    // calls it reported before are no longer ours to end. A call the
    // operator missed stays on show.
    attach_ = attach;
    call_.reset();
    if (ringingIn()) incoming_.reset();
    early_.reset();
    conn_.reset();
    dialled_.reset();
    notice_.reset();
    lineCause_.clear();
    noSound_ = false;
}

void SkypeStatus::attachRequested() { setAttach(Attach::Looking); }

void SkypeStatus::attachUnanswered() {
    // Only while still looking, so a late timeout cannot overwrite Pending, Attached or a later
    // state.
    if (attach_ == Attach::Looking) setAttach(Attach::NoAnswer);
}

void SkypeStatus::attachPending() { setAttach(Attach::Pending); }

void SkypeStatus::attachSucceeded(std::int32_t protocol) {
    setAttach(Attach::Attached);
    protocol_ = protocol;
}

void SkypeStatus::protocolSettled(std::int32_t protocol) { protocol_ = protocol; }

void SkypeStatus::attachRefused() { setAttach(Attach::Refused); }

void SkypeStatus::apiNotAvailable() { setAttach(Attach::NotAvailable); }

void SkypeStatus::apiAvailable() { setAttach(Attach::Available); }

void SkypeStatus::clientGone(Clock::time_point now, QTime localTime) {
    // The active call and the ringing incoming call are saved before setAttach() clears them. They
    // are then put back with a final status, so the operator still sees what was cut off. The end
    // time is set only for a call that had been answered.
    std::optional<Call> cut = call_ && active(call_->status) ? call_ : std::nullopt;
    std::optional<Call> missed = ringingIn() ? incoming_ : std::nullopt;
    setAttach(Attach::Gone);
    if (cut) {
        cut->status = QStringLiteral("FAILED");
        cut->failure = tr("the phone program stopped");
        if (cut->started) cut->ended = now;
        call_ = cut;
    }
    if (missed) {
        missed->status = QStringLiteral("MISSED");
        missed->missedAt = localTime;
        incoming_ = missed;
    }
}

// An untranslated reason, or nothing when attached. Gone is tested first because Gone is also not
// Attached.
std::optional<QString> SkypeStatus::dialRefusal() const {
    if (attach_ == Attach::Gone) return QStringLiteral("the phone program stopped");
    if (attach_ != Attach::Attached) return QStringLiteral("not attached");
    return std::nullopt;
}

// The name is held in dialled_ until callStatus() gives it to the next call the client reports.
// While not attached only the notice changes.
void SkypeStatus::dialled(const QString& name) {
    if (attach_ == Attach::Gone) {
        notice_ = Notice{tr("Not attached: the phone program stopped."), QString()};
        return;
    }
    if (attach_ != Attach::Attached) {
        // The component sends nothing while detached.
        notice_ = Notice{tr("Not attached to Skype. Press Step 1 first."), QString()};
        return;
    }
    dialled_ = name;
    notice_.reset();
    // A missed call stays on show until the next call.
    if (!ringingIn()) incoming_.reset();
}

// The result tells the caller what to ask the client next: Identify for a new incoming call that
// lacks its type or partner, and FailureReason when the shown call has just failed.
SkypeStatus::FollowUp SkypeStatus::callInfo(std::int32_t callId, skype::TSkypeCallProperty property,
                                            const QString& value, Clock::time_point now, QTime localTime) {
    Call* known = callWithId(callId);
    switch (property) {
        case skype::cpStatus: {
            // Statuses of the ringing or missed incoming call are handled apart and never touch
            // call_ here.
            if (incoming_ && incoming_->id == callId) return incomingStatus(value, now, localTime);
            const bool current = call_ && call_->id == callId;
            // RINGING for an unseen call with no dial pending is taken as incoming, unless an
            // earlier type in early_ says OUTGOING. Such an outgoing call goes back into early_,
            // and callStatus() below then takes it as a placed call.
            if (!current && !dialled_ && value == kRinging) {
                // Rings, and nobody dialled it here: someone calls in. One
                // coming in while another still rings is left to the client.
                if (ringingIn()) return FollowUp::None;
                // Type and partner told before this status are carried over from early_.
                Call call = early_ && early_->id == callId ? *early_ : Call{};
                early_.reset();
                if (!call.type.startsWith(QLatin1String("OUTGOING"))) {
                    call.id = callId;
                    call.status = value;
                    incoming_ = call;
                    return call.type.isEmpty() || call.name.isEmpty() ? FollowUp::Identify : FollowUp::None;
                }
                early_ = call;
            }
            callStatus(callId, value, now);
            // FailureReason is asked only when the failed call became call_: callStatus() may have
            // ignored it.
            return value == QLatin1String("FAILED") && call_ && call_->id == callId ? FollowUp::FailureReason
                                                                                    : FollowUp::None;
        }
        case skype::cpType:
        case skype::cpPartnerHandle: {
            // Properties of a call not seen yet are kept in early_, which holds one call at a
            // time; a property for another id replaces it.
            if (!known) {
                // Told before the call's first status: kept for it.
                if (!early_ || early_->id != callId) {
                    early_ = Call{};
                    early_->id = callId;
                }
                known = &*early_;
            }
            if (property == skype::cpPartnerHandle) {
                // The first partner handle wins, and the name a dial gave is kept.
                if (known->name.isEmpty()) known->name = value;
                return FollowUp::None;
            }
            known->type = value;
            // Rang here, yet placed from the client's own window.
            if (incoming_ && known == &*incoming_ && value.startsWith(QLatin1String("OUTGOING")) && !talking()) {
                call_ = *incoming_;
                incoming_.reset();
            }
            return FollowUp::None;
        }
        case skype::cpFailureReason:
            // Reasons for any other call are dropped. Clearing the notice lets view() show the
            // call's text with the reason.
            if (call_ && call_->id == callId) {
                call_->failure = failureReason(value);
                notice_.reset();
            }
            return FollowUp::None;
        default:
            return FollowUp::None;
    }
}

// Needs incoming_ set to the call the status is for; callInfo() checks this.
SkypeStatus::FollowUp SkypeStatus::incomingStatus(const QString& value, Clock::time_point now, QTime localTime) {
    Call& call = *incoming_;
    call.status = value;
    if (kTalking.contains(value)) {
        // Answered, here or in the client: from now on it is the call the
        // status line and "Hang up" are about.
        call.started = now;
        call_ = call;
        incoming_.reset();
        notice_.reset();
        return FollowUp::None;
    }
    // Any other active status, such as EARLYMEDIA, leaves the call as incoming.
    if (active(value)) return FollowUp::None;
    // Ended unanswered. Declined here or in the client (REFUSED) is no
    // missed call.
    if (call.declined || value == QLatin1String("REFUSED"))
        incoming_.reset();
    else
        call.missedAt = localTime;
    return FollowUp::None;
}

// For a new id, call_ is replaced: it takes early_'s properties if the ids match, and the pending
// dialled name.
void SkypeStatus::callStatus(std::int32_t callId, const QString& value, Clock::time_point now) {
    const bool current = call_ && call_->id == callId;
    // A late word about some other call must not hide the one still on.
    if (!current && call_ && active(call_->status) && !active(value)) return;
    if (!current) {
        call_ = early_ && early_->id == callId ? *early_ : Call{};
        early_.reset();
        call_->id = callId;
        // std::exchange hands the name over and clears dialled_ in one step, so only one call
        // takes it.
        if (dialled_) call_->name = *std::exchange(dialled_, std::nullopt);
        if (!ringingIn()) incoming_.reset();
    }
    Call& call = *call_;
    call.status = value;
    // Held or ended: the silence no longer stands for a fault.
    if (value != QLatin1String("INPROGRESS")) call.silentSince.reset();
    // started is set at the first talking status and ended at the first inactive status after
    // that; later statuses move neither.
    if (kTalking.contains(value) && !call.started) call.started = now;
    if (!active(value) && call.started && !call.ended) call.ended = now;
    notice_.reset();
}

// Only call_ and incoming_ are searched, not early_.
SkypeStatus::Call* SkypeStatus::callWithId(std::int32_t callId) {
    if (call_ && call_->id == callId) return &*call_;
    if (incoming_ && incoming_->id == callId) return &*incoming_;
    return nullptr;
}

void SkypeStatus::connStatus(skype::TSkypeConnStatus status) { conn_ = status; }

// Returns true for any text that begins with the TOLVANE_CAUSE word, even one that is ignored.
// Example: "TOLVANE_CAUSE CALL 7 ENCRYPTION_REFUSED" marks call 7, if known, as having refused
// encryption.
bool SkypeStatus::phoneCause(const QString& text) {
    static const QString kWord = QStringLiteral("TOLVANE_CAUSE ");
    if (!text.startsWith(kWord)) return false;
    const QString rest = text.mid(kWord.size());
    const QString kind = rest.section(u' ', 0, 0);
    const QString words = rest.section(u' ', 1).trimmed();
    // Told by the client we are attached to; before that, by nobody we know.
    if (attach_ != Attach::Attached) return true;
    if (kind == QLatin1String("LINE")) {
        // LINE NONE clears the cause. Any other words are kept raw for lineCause() to phrase.
        lineCause_ = words == QLatin1String("NONE") ? QString() : words;
    } else if (kind == QLatin1String("AUDIO")) {
        // Any AUDIO word other than NO_DEVICE clears the no-sound flag.
        noSound_ = words == QLatin1String("NO_DEVICE");
    } else if (kind == QLatin1String("CALL")) {
        bool ok = false;
        const std::int32_t id = words.section(u' ', 0, 0).toInt(&ok);
        if (Call* call = ok ? callWithId(id) : nullptr)
            if (words.section(u' ', 1) == QLatin1String("ENCRYPTION_REFUSED")) call->encryptionRefused = true;
    }
    return true;
}

// The words are a kind, then what it concerns. Example: "UNREACHABLE pbx.example.org" gives "the
// provider of pbx.example.org cannot be reached". An empty string or NONE gives empty text, which
// lineText() takes as no cause.
QString SkypeStatus::lineCause(const QString& words) {
    const QString kind = words.section(u' ', 0, 0);
    const QString what = words.section(u' ', 1);
    if (kind == QLatin1String("NONE") || words.isEmpty()) return QString();
    if (kind == QLatin1String("CREDENTIALS"))
        return tr("the provider refused the user name or password of %1").arg(what);
    if (kind == QLatin1String("UNKNOWN_USER")) return tr("the provider does not know the user %1").arg(what);
    if (kind == QLatin1String("UNREACHABLE")) return tr("the provider of %1 cannot be reached").arg(what);
    if (kind == QLatin1String("CERTIFICATE"))
        return tr("the TLS certificate of %1 was refused: it is not trusted, or not for that host").arg(what);
    if (kind == QLatin1String("OLD_TLS")) return tr("%1 was refused: it offers no TLS 1.2 or later").arg(what);
    if (kind == QLatin1String("REFUSED")) return tr("the provider refused the registration (%1)").arg(what);
    // A cause this window does not know yet: the phone's own words.
    return tr("the phone reports %1").arg(words);
}

// Ignored unless the notice is for the current call while it is still active.
void SkypeStatus::callMedia(const skype::CallMediaNotice& notice, Clock::time_point now) {
    if (!call_ || call_->id != notice.callId || !active(call_->status)) return;
    switch (notice.media) {
        case skype::CallMedia::Silent:
            // Silence is recorded only while in progress, not on hold, and its start is backdated
            // by the notice's seconds. Example: a notice of 5 s at 10:00:05 gives 10:00:00.
            if (call_->status == QLatin1String("INPROGRESS"))
                call_->silentSince = now - std::chrono::seconds(notice.seconds);
            break;
        case skype::CallMedia::Flowing:
            call_->silentSince.reset();
            break;
        case skype::CallMedia::Lost:
            // Stays set for the rest of the call and makes a later FAILED read as a lost
            // connection.
            call_->lost = true;
            break;
    }
}

std::optional<std::int32_t> SkypeStatus::callToAnswer() const {
    // Not while another call is on: answering would put it on hold in the
    // client, out of the operator's sight. Decline still works.
    if (attach_ == Attach::Attached && ringingIn() && !talking()) return incoming_->id;
    return std::nullopt;
}

// Marks the call declined, so that incomingStatus() drops it when it ends instead of showing it as
// missed.
std::optional<std::int32_t> SkypeStatus::callToDecline() {
    if (attach_ != Attach::Attached || !ringingIn()) return std::nullopt;
    incoming_->declined = true;
    return incoming_->id;
}

// Only a RINGING incoming call counts; a missed one stays in incoming_ with its final status.
bool SkypeStatus::ringingIn() const { return incoming_ && incoming_->status == kRinging; }

bool SkypeStatus::talking() const { return call_ && active(call_->status); }

// The codes listed get a plain sentence, any other code the client's description. The raw ERROR
// line becomes the notice's tool tip.
void SkypeStatus::clientError(std::int32_t code, const QString& description) {
    QString text;
    switch (code) {
        case 4:
            text = tr("No Skype name to call: type one first.");
            break;
        case 34:
            text = tr("Skype cannot call this name.");
            break;
        case 24:
            text = tr("The call has already ended.");
            break;
        case 11:
        case 12:
        case 19:
        case 20:
            text = tr("Skype no longer knows this call.");
            break;
        default:
            text = description.isEmpty() ? tr("Skype reported error %1.").arg(code)
                                         : tr("Skype could not do that: %1.").arg(description);
    }
    notice_ = Notice{text, QStringLiteral("ERROR %1 %2").arg(code).arg(description)};
    // A dial the client answered with an error placed no call: the next call
    // it reports is not that one.
    dialled_.reset();
}

// The protocol number goes into the sentence only when it is positive.
void SkypeStatus::notSupported(const QString& message) {
    const QString text = protocol_ > 0 ? tr("Not allowed with Skype protocol %1.").arg(protocol_)
                                       : tr("Not allowed with this Skype protocol.");
    notice_ = Notice{text, message};
}

// The status text comes from the first case that applies: a notice, then a pending dial while no
// call is active, then the current call, then the attach state.
SkypeStatus::View SkypeStatus::view(Clock::time_point now) const {
    View v;
    v.canHangUp = callToHangUp().has_value();
    v.incoming = incomingText();
    v.canAnswer = callToAnswer().has_value();
    v.canDecline = attach_ == Attach::Attached && ringingIn();
    v.line = lineText();
    if (v.canDecline && incoming_) v.ringingFrom = incoming_->name;
    if (notice_) {
        v.text = notice_->text;
        v.toolTip = notice_->raw;
    } else if (dialled_ && !(call_ && active(call_->status))) {
        v.text = tr("Calling %1…").arg(nameOrOtherSide(*dialled_));
    } else if (call_) {
        v.text = callText(*call_, now);
    } else {
        v.text = attachText();
    }
    return v;
}

std::optional<std::int32_t> SkypeStatus::callToHangUp() const {
    if (attach_ == Attach::Attached && call_ && active(call_->status)) return call_->id;
    return std::nullopt;
}

// True only when the shown text is a call with a running duration; a notice hides it.
bool SkypeStatus::counting() const { return !notice_ && call_ && kTalking.contains(call_->status) && call_->started; }

// Negative spans show as 0:00. Example: 3725 s gives h=1, m=2, s=5, so "1:02:05"; 65 s gives
// "1:05".
QString SkypeStatus::duration(std::chrono::seconds elapsed) {
    const qlonglong total = std::max<qlonglong>(0, elapsed.count());
    const qlonglong h = total / 3600, m = total / 60 % 60, s = total % 60;
    const QChar zero(u'0');
    if (h > 0) return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, zero).arg(s, 2, 10, zero);
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, zero);
}

QString SkypeStatus::failureReason(const QString& number) {
    // The client's FAILUREREASON numbers, 1 to 12: the call object's
    // FAILUREREASON property in the "Skype Desktop API Reference Manual"
    // (Skype Technologies S.A.; a copy:
    // https://www.readkong.com/page/skype-desktop-api-reference-manual-7346665).
    // The words are our reading of each number and are still to be checked
    // against the manual's table: the copies we could reach hold only its
    // opening pages. A number outside the table is shown as it is.
    static const char* const kReasons[] = {
        nullptr,
        QT_TRANSLATE_NOOP("tolvane::SkypeStatus", "an unknown fault"),
        QT_TRANSLATE_NOOP("tolvane::SkypeStatus", "no such Skype name or number"),
        QT_TRANSLATE_NOOP("tolvane::SkypeStatus", "the other side is offline"),
        QT_TRANSLATE_NOOP("tolvane::SkypeStatus", "no proxy found"),
        QT_TRANSLATE_NOOP("tolvane::SkypeStatus", "the session ended"),
        QT_TRANSLATE_NOOP("tolvane::SkypeStatus", "no common codec"),
        QT_TRANSLATE_NOOP("tolvane::SkypeStatus", "a sound device fault"),
        QT_TRANSLATE_NOOP("tolvane::SkypeStatus", "the other side's sound device"),
        QT_TRANSLATE_NOOP("tolvane::SkypeStatus", "blocked by the other side"),
        QT_TRANSLATE_NOOP("tolvane::SkypeStatus", "not a contact of the other side"),
        QT_TRANSLATE_NOOP("tolvane::SkypeStatus", "not authorised by the other side"),
        QT_TRANSLATE_NOOP("tolvane::SkypeStatus", "a sound recording fault"),
    };
    // Anything that is not a number, 0, or a number past the table is shown as it was sent, such
    // as "reason 40".
    bool ok = false;
    const int n = number.trimmed().toInt(&ok);
    if (ok && n > 0 && n < int(std::size(kReasons))) return tr(kReasons[n]);
    return tr("reason %1").arg(number.trimmed());
}

QString SkypeStatus::attachText() const {
    switch (attach_) {
        case Attach::NotAttached:
            return tr("Not attached to Skype. Press Step 1.");
        case Attach::Looking:
            return tr("Looking for Skype…");
        case Attach::NoAnswer:
            return tr("No answer from Skype. Is it running?");
        case Attach::Pending:
            return tr("Waiting for Skype to allow access…");
        case Attach::Attached:
            return tr("Attached to Skype (protocol %1).").arg(protocol_);
        case Attach::Refused:
            return tr("Skype refused access. Allow it in Skype, then press Step 1.");
        case Attach::NotAvailable:
            return tr("Skype is not available: not running or not signed in.");
        case Attach::Available:
            return tr("Skype is available again. Press Step 1.");
        case Attach::Gone:
            return tr("The phone program stopped.");
    }
    return QString();
}

// The stored cause is shown only while offline or connecting. Once registered, the plain
// connection text wins even if a cause is still stored. The no-sound note is added in every
// connection state.
QString SkypeStatus::lineText() const {
    if (attach_ != Attach::Attached) return tr("Line: unknown until Skype is attached.");
    QString line = connText();
    const QString cause = lineCause(lineCause_);
    if (!cause.isEmpty() && conn_ == skype::csOffline)
        line = tr("Line: not registered: %1.").arg(cause);
    else if (!cause.isEmpty() && conn_ == skype::csConnecting)
        line = tr("Line: registering again… Last try: %1.").arg(cause);
    if (noSound_) line += u' ' + tr("No sound device: calls carry no audio.");
    return line;
}

// Before the first connection status the line says the client is being asked.
QString SkypeStatus::connText() const {
    if (!conn_) return tr("Line: asking Skype…");
    switch (*conn_) {
        case skype::csOffline:
            return tr("Line: not registered with the telephone provider.");
        case skype::csConnecting:
            return tr("Line: registering with the telephone provider…");
        case skype::csPausing:
            return tr("Line: going offline…");
        case skype::csOnline:
            return tr("Line: registered with the telephone provider.");
        case skype::csLoggedOut:
            return tr("Line: Skype is signed out.");
    }
    return QString();
}

QString SkypeStatus::incomingText() const {
    if (!incoming_) return QString();
    const QString who = incoming_->name.isEmpty() ? tr("an unknown caller") : incoming_->name;
    if (incoming_->status == kRinging) return tr("Incoming call from %1").arg(who);
    if (!incoming_->missedAt.isValid()) return tr("Missed call from %1").arg(who);
    // In English the clock's 24 hours, whatever the region: no "AM"/"PM" to
    // misread. A translation gives its own format (Chinese: 上午/下午 and a
    // 12-hour time, which cannot be misread either).
    return tr("Missed call from %1 at %2")
        .arg(who, QLocale().toString(incoming_->missedAt, tr("HH:mm", "the time of a missed call (QTime format)")));
}

QString SkypeStatus::callText(const Call& call, Clock::time_point now) const {
    const QString who = nameOrOtherSide(call.name);
    const QString& s = call.status;
    const auto since = [&](Clock::time_point end) {
        return duration(std::chrono::duration_cast<std::chrono::seconds>(end - *call.started));
    };
    if (s == QLatin1String("UNPLACED") || s == QLatin1String("ROUTING")) return tr("Calling %1…").arg(who);
    if (s == QLatin1String("EARLYMEDIA") || s == QLatin1String("RINGING")) return tr("Ringing %1…").arg(who);
    // The silence first: a long name elides the end of the line, not this.
    if (s == QLatin1String("INPROGRESS") && call.silentSince) {
        // Example: silent since 10:00:00 and now 10:00:12 gives "for 12 s". The arguments fill %1,
        // %2 and %3 in that order, even though %3 comes first in the text.
        const auto silent = std::chrono::duration_cast<std::chrono::seconds>(now - *call.silentSince);
        return tr("No sound from %1 for %3 s (in call, %2)")
            .arg(who, since(now), QString::number(std::max<qlonglong>(0, silent.count())));
    }
    if (s == QLatin1String("INPROGRESS")) {
        if (noSound_) return tr("In call with %1 (%2), without sound: no sound device").arg(who, since(now));
        return tr("In call with %1 (%2)").arg(who, since(now));
    }
    if (kTalking.contains(s)) return tr("Call with %1 on hold (%2)").arg(who, since(now));
    if (s == QLatin1String("FINISHED"))
        return call.started ? tr("Call with %1 ended (%2).").arg(who, since(*call.ended))
                            : tr("Call to %1 ended.").arg(who);
    // At the start of a sentence.
    const QString subject = call.name.isEmpty() ? tr("The other side") : call.name;
    if (s == QLatin1String("BUSY")) return tr("%1 is busy.").arg(subject);
    if (s == QLatin1String("REFUSED")) return tr("%1 refused the call.").arg(subject);
    if (s == QLatin1String("FAILED") && call.encryptionRefused)
        return tr("Call to %1 failed: the other side refused encrypted media.").arg(who);
    if (s == QLatin1String("FAILED") && call.lost)
        return tr("Call to %1 failed: the connection to the other side was lost.").arg(who);
    if (s == QLatin1String("FAILED"))
        return call.failure.isEmpty() ? tr("Call to %1 failed.").arg(who)
                                      : tr("Call to %1 failed: %2.").arg(who, call.failure);
    if (s == QLatin1String("MISSED")) return tr("Missed call from %1.").arg(who);
    if (s == QLatin1String("CANCELLED")) return tr("Call to %1 cancelled.").arg(who);
    return tr("Call with %1: %2").arg(who, s);
}

// Any status not in kActive, such as FINISHED, FAILED or MISSED, counts as over.
bool SkypeStatus::active(const QString& status) { return kActive.contains(status); }

}  // namespace tolvane
