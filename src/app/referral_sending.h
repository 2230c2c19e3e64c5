// SPDX-License-Identifier: GPL-3.0-or-later
// The window's "Send referral" button and its status beside it, on the HL7
// sender (hl7/referral_sender.h): the configuration, the outbox, and the
// patient as the window holds it at the click. "Retry referral" and
// "Discard referral" act on a referral the hospital holds back; they are
// enabled only while one is held.
#pragma once

#include "common/patient.h"
#include "hl7/hl7_config.h"
#include "hl7/referral_sender.h"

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
    // configure() finds a receiver.
    ReferralSending(QPushButton& button, QLabel& status, QPushButton& retry, QPushButton& discard,
                    std::function<Patient()> patient, QObject* parent = nullptr);

    // Takes the [hl7] group; `receiver`, when given, takes the place of its
    // receiver. With a receiver it enables the button and resends what the
    // outbox holds from an earlier run. Throws tolvane::Error when the group
    // is unusable; the button then stays disabled.
    void configure(hl7::Hl7Config config, std::optional<hl7::ReceiverAddress> receiver,
                   hl7::ReferralSender::Timing timing = {});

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

    QPushButton& button_;
    QLabel& status_;
    QPushButton& retry_;
    QPushButton& discard_;
    std::function<void(const hl7::ReferralEvent&)> onEvent_;
    std::function<Patient()> patient_;
    hl7::ReferralParties parties_;
    std::unique_ptr<hl7::ReferralSender> sender_;
};

}  // namespace tolvane
