// SPDX-License-Identifier: GPL-3.0-or-later
// The window's "Send referral" button and its status beside it, on the HL7
// sender (hl7/referral_sender.h): the configuration, the outbox, and the
// patient as the window holds it at the click. "Retry referral" and
// "Discard referral" act on a referral the hospital holds back; they are
// enabled only while one is held.
#pragma once

#include "common/patient.h"
#include "fhir/fhir_sender.h"
#include "fhir/referral_bundle.h"
#include "hl7/hl7_config.h"
#include "hl7/referral_sender.h"

#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QStringList>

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
                    std::function<Patient()> patient, QObject* parent = nullptr);

    // Takes the [hl7] group; `receiver`, when given, takes the place of its
    // receiver. With a receiver it enables the button and resends what the
    // outbox holds from an earlier run. Throws tolvane::Error when the group
    // is unusable; the button then stays disabled. Called again, the sender
    // starts anew on the new settings.
    void configure(hl7::Hl7Config config, std::optional<hl7::ReceiverAddress> receiver,
                   hl7::ReferralSender::Timing timing = {});

    // configureFrom() found the [hl7] settings not valid (a program without
    // a window then ends with status 2).
    bool settingsRefused() const { return settingsRefused_; }

    // configure() with the [hl7] group of `configuration`; a group that is
    // not valid is remembered (settingsRefused()) and thrown on.
    void configureFrom(const config::Configuration& configuration, std::optional<hl7::ReceiverAddress> receiver);
    // Takes the [fhir] group: with a base URL the click sends the referral
    // as a FHIR transaction too, under the same control id, and the status
    // shows each way. Throws tolvane::Error when the group is unusable.
    // With auth = bearer the token comes from the desktop keyring where it
    // holds one (fhir_token.h).
    void configureFhir(fhir::FhirConfig config, fhir::FhirSender::Timing timing = {});
    // The operator has edited a patient field, or cleared the fields or
    // loaded the example, since start: only then may the patient leave. What
    // a start-up fault leaves in the fields (the stored layout's example) is
    // nobody's patient.
    void patientEntered();
    bool hasPatient() const { return patientEntered_; }

    // Null until configure() succeeds.
    const hl7::ReferralSender* sender() const { return sender_.get(); }
    // Null until configureFhir() succeeds.
    const fhir::FhirSender* fhirSender() const { return fhirSender_.get(); }

    // The click: the patient into the outbox and on its way. A patient
    // without ID or name, a text the configured charset cannot hold, or an
    // outbox that cannot be written, is refused with the reason in the
    // status; nothing is queued.
    void send();

    // Where the sender's events go; set before configure().
    void onEvent(std::function<void(const hl7::ReferralEvent&)> handler) { onEvent_ = std::move(handler); }

private:
    void showStatus();
    bool hl7Configured() const { return sender_ && sender_->configured(); }
    bool fhirConfigured() const { return fhirSender_ && fhirSender_->configured(); }
    void enableButton(const QString& way);
    // Enabled with a way to send and an entered patient; the tooltip says
    // what is missing.
    void showButton();
    // Stores the referral in each configured way's outbox; throws
    // tolvane::Error with what was stored so far left in `v2`.
    void storeEveryWay(const Patient& patient, std::optional<hl7::Outbox::Entry>& v2,
                       std::optional<hl7::Outbox::Entry>& bundle);
    // Takes the stored HL7 message back after the FHIR way failed; the text
    // for the status line.
    QString withdrawV2(const hl7::Outbox::Entry& v2, const QString& why);

    QPushButton& button_;
    QLabel& status_;
    QPushButton& retry_;
    QPushButton& discard_;
    std::function<void(const hl7::ReferralEvent&)> onEvent_;
    std::function<Patient()> patient_;
    hl7::ReferralParties parties_;
    std::unique_ptr<hl7::ReferralSender> sender_;
    bool settingsRefused_ = false;
    fhir::BundleParties bundleParties_;
    std::unique_ptr<fhir::FhirSender> fhirSender_;
    QStringList ways_;  // where the button sends, for its tooltip
    QString hl7Way_;    // the HL7 receiver's entry in ways_
    bool patientEntered_ = false;
};

}  // namespace tolvane
