// SPDX-License-Identifier: GPL-3.0-or-later
// The acknowledgement modes a message declares (MSH-15 accept, MSH-16
// application, table 0155), and what a commit acknowledgement (CA) then
// means for it:
//   both empty (original mode): the receiver answers AA, AE or AR; a CA
//     alone does not complete the referral;
//   MSH-16 AL: a CA completes it; an application ACK that follows on the
//     same connection within the ACK timeout is acted on too;
//   MSH-16 NE or ER: a CA completes it at once; nobody waits for an AA
//     that the header says will not come (one already received with the CA
//     is taken).
// AA, AE, AR, CE and CR are acted on alike in every mode.
#pragma once

#include <QString>

namespace tolvane::hl7 {

enum class AckCondition { Always, Never, OnError, Unset };  // AL, NE, ER, empty

struct AckModes {
    AckCondition accept = AckCondition::Always;      // MSH-15
    AckCondition application = AckCondition::Never;  // MSH-16
    bool original() const { return accept == AckCondition::Unset && application == AckCondition::Unset; }
    friend bool operator==(const AckModes&, const AckModes&) = default;
};

// "AL", "NE", "ER", "".
QString ackConditionCode(AckCondition condition);
// accept_acks: AL or NE, or empty (not valued); letters in any case.
// Throws tolvane::Error saying what would do otherwise.
AckCondition parseAcceptAcks(const QString& text);
// application_acks: AL, NE or ER, or empty.
AckCondition parseApplicationAcks(const QString& text);
// What is wrong with the pair, said of accept_acks, or empty: one field
// empty and the other not, or no acknowledgement at all on success (MSH-15
// NE with MSH-16 NE or ER), under which no referral could be completed.
QString ackModesProblem(const AckModes& modes);

// MSH-15 and MSH-16 of a message as sent (fields not read as Unset).
AckModes ackModesOf(const QString& msh15, const QString& msh16);

// What a CA does to the referral under `modes`.
enum class AfterCommit {
    Complete,            // done now
    CompleteAfterWait,   // done; an AA, AE or AR may follow within the timeout
    WaitForApplication,  // not done until AA, AE or AR; none in time: sent again
};
AfterCommit afterCommit(const AckModes& modes);

}  // namespace tolvane::hl7
