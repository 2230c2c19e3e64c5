// SPDX-License-Identifier: GPL-3.0-or-later
// The window's "Send referral" button and its status beside it, on the HL7
// sender (hl7/referral_sender.h): the configuration, the outbox, and the
// patient as the window holds it at the click. "Retry referral" and
// "Discard referral" act on a referral the hospital holds back; they are
// enabled only while one is held.
#pragma once

#include "hl7/hl7_config.h"
#include "hl7/referral_sender.h"
#include "record/referral_record.h"

#include <QLabel>
#include <QObject>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

class ReferralSending : public QObject {
    Q_OBJECT
public:
    // The button stays disabled, its status "not configured", until
    // configure() finds a receiver and the operator has entered a patient
    // (patientEntered()).
    ReferralSending(QPushButton& button, QLabel& status, QPushButton& retry, QPushButton& discard,
                    std::function<PatientFields()> patient, QObject* parent = nullptr);

    // Takes the [hl7] group; `receiver`, when given, takes the place of its
    // receiver. With a receiver it enables the button and resends what the
    // outbox holds from an earlier run. Throws tolvane::Error when the group
    // is unusable; the button then stays disabled.
    void configure(hl7::Hl7Config config, std::optional<hl7::ReceiverAddress> receiver,
                   hl7::ReferralSender::Timing timing = {});

    // The operator has edited a patient field, or cleared the fields or
    // loaded the example, since start: only then may the patient leave. What
    // a start-up fault leaves in the fields (the stored layout's example) is
    // nobody's patient.
    void patientEntered();
    bool hasPatient() const { return patientEntered_; }

    // Null until configure() succeeds.
    const hl7::ReferralSender* sender() const { return sender_.get(); }

    // The click: the patient into the outbox and on its way. A patient
    // without ID or name, or an outbox that cannot be written, is refused
    // with the reason in the status; nothing is queued.
    void send();

    // Where the sender's events go; set before configure().
    void onEvent(std::function<void(const hl7::ReferralEvent&)> handler) { onEvent_ = std::move(handler); }

private:
    void showStatus(const hl7::SendStatus& status);
    // Enabled with a receiver and an entered patient; the tooltip says what
    // is missing.
    void showButton();

    QPushButton& button_;
    QLabel& status_;
    QPushButton& retry_;
    QPushButton& discard_;
    std::function<void(const hl7::ReferralEvent&)> onEvent_;
    std::function<PatientFields()> patient_;
    hl7::ReferralParties parties_;
    std::unique_ptr<hl7::ReferralSender> sender_;
    std::optional<hl7::ReceiverAddress> receiver_;
    bool patientEntered_ = false;
};

}  // namespace tolvane
