// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/ack_mode.h"

#include "common/error.h"

namespace tolvane::hl7 {

namespace {
// The code is trimmed and upper-cased, and an empty one is Unset. ER is accepted only when
// onErrorAllowed, which is MSH-16's case. Anything else throws with the allowed codes listed.
AckCondition parseCondition(const QString& text, bool onErrorAllowed) {
    const QString code = text.trimmed().toUpper();
    if (code.isEmpty()) return AckCondition::Unset;
    if (code == u"AL") return AckCondition::Always;
    if (code == u"NE") return AckCondition::Never;
    if (code == u"ER" && onErrorAllowed) return AckCondition::OnError;
    throw Error(onErrorAllowed ? "not AL, NE or ER (table 0155)" : "not AL or NE (table 0155)");
}
}  // namespace

QString ackConditionCode(AckCondition condition) {
    switch (condition) {
        case AckCondition::Always:
            return QStringLiteral("AL");
        case AckCondition::Never:
            return QStringLiteral("NE");
        case AckCondition::OnError:
            return QStringLiteral("ER");
        case AckCondition::Unset:
            break;
    }
    // Unset gives the empty string.
    return {};
}

AckCondition parseAcceptAcks(const QString& text) { return parseCondition(text, false); }
AckCondition parseApplicationAcks(const QString& text) { return parseCondition(text, true); }

// Checks run in order and the first problem found is returned. Once both are set, accept NE needs
// application AL: NE with ER gives "NE with application_acks ER: ...".
QString ackModesProblem(const AckModes& m) {
    if (m.accept == AckCondition::Unset && m.application != AckCondition::Unset)
        return QStringLiteral("empty with application_acks set: both empty (original mode) or both set");
    if (m.accept != AckCondition::Unset && m.application == AckCondition::Unset)
        return QStringLiteral("set with application_acks empty: both empty (original mode) or both set");
    if (m.accept == AckCondition::Never && m.application != AckCondition::Always)
        return QStringLiteral(
                   "NE with application_acks %1: the receiver would never acknowledge a referral it took, so none "
                   "could be known delivered")
            .arg(ackConditionCode(m.application));
    return {};
}

// Parse errors are swallowed, so an unrecognised code reads as Unset. MSH-15 "ER" is Unset too,
// since ER is not allowed there.
AckModes ackModesOf(const QString& msh15, const QString& msh16) {
    const auto read = [](const QString& code, bool onErrorAllowed) {
        try {
            return parseCondition(code, onErrorAllowed);
        } catch (const Error&) {
            return AckCondition::Unset;
        }
    };
    return {read(msh15, false), read(msh16, true)};
}

// Original mode waits. Otherwise application AL completes after the wait, and NE, ER or Unset
// completes now.
AfterCommit afterCommit(const AckModes& modes) {
    if (modes.original()) return AfterCommit::WaitForApplication;
    if (modes.application == AckCondition::Always) return AfterCommit::CompleteAfterWait;
    return AfterCommit::Complete;
}

}  // namespace tolvane::hl7
