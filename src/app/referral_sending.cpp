// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/referral_sending.h"

#include "app/error_box.h"
#include "app/fhir_token.h"
#include "app/status_line.h"
#include "common/error.h"
#include "common/logging.h"
#include "config/config_paths.h"
#include "hl7/referral_message.h"

#include <QDateTime>

namespace tolvane {

namespace {
// The tooltip whenever no way to send is configured: it names the operator's own file.
QString howToConfigure(const QString& configPath) {
    return ReferralSending::tr(
               "No HL7 receiver: set receiver=HOST:PORT in the [hl7] group of %1, "
               "or start tolvane with --hl7-receiver HOST:PORT")
        .arg(configPath);
}
}  // namespace

ReferralSending::ReferralSending(QPushButton& button, QLabel& status, QPushButton& retry, QPushButton& discard,
                                 std::function<Patient()> patient, QObject* parent)
    : QObject(parent),
      button_(button),
      status_(status),
      retry_(retry),
      discard_(discard),
      patient_(std::move(patient)) {
    // The receiver's reason is shown as it came, never read as markup.
    status_.setTextFormat(Qt::PlainText);
    // Until a configure call adds a way, the button is disabled and explains how to configure;
    // showStatus() with neither sender shows a default status and disables retry and discard.
    button_.setEnabled(false);
    button_.setToolTip(howToConfigure(config::userConfigPath()));
    showStatus();
    connect(&button_, &QPushButton::clicked, this, guardedSlot(this, &ReferralSending::send));
    // Either sender may still be null here; each one that exists is asked, so one click acts on a
    // referral held by either way.
    connect(&retry_, &QPushButton::clicked, this, guardedSlot([this] {
        if (sender_) sender_->retryHeld();
        if (fhirSender_) fhirSender_->retryHeld();
    }));
    connect(&discard_, &QPushButton::clicked, this, guardedSlot([this] {
        if (sender_) sender_->discardHeld();
        if (fhirSender_) fhirSender_->discardHeld();
    }));
}

void ReferralSending::configureFrom(const config::Configuration& configuration,
                                    std::optional<hl7::ReceiverAddress> receiver) {
    hl7::Hl7Config config;
    // Cleared first, so a later successful call undoes an earlier refusal.
    settingsRefused_ = false;
    try {
        config = hl7::hl7ConfigFrom(configuration);
    } catch (const Error&) {
        settingsRefused_ = true;
        // configure() is skipped on a refusal, so a sender from an earlier call keeps running on
        // its old settings.
        throw;
    }
    configure(std::move(config), std::move(receiver));
}

void ReferralSending::configure(hl7::Hl7Config config, std::optional<hl7::ReceiverAddress> receiver,
                                hl7::ReferralSender::Timing timing) {
    if (receiver) config.receiver = receiver;
    parties_ = config.parties;
    // A default ackTimeout means the caller chose none, so the [hl7] group's applies;
    // configureFrom() always passes the default Timing.
    if (timing.ackTimeout == hl7::ReferralSender::Timing{}.ackTimeout) timing.ackTimeout = config.ackTimeout;
    auto sender = std::make_unique<hl7::ReferralSender>(hl7::Outbox(), config.receiver, timing);
    sender->setTls(config.tls);
    // Configured again (the Settings page): the sender on the old settings
    // lets the outbox go, and the new one takes it and connects anew.
    sender_.reset();
    // The old receiver's way leaves the tooltip list, so settings without a receiver disable the
    // button unless another way remains.
    ways_.removeAll(hl7Way_);
    hl7Way_.clear();
    showButton();
    sender_ = std::move(sender);
    connect(sender_.get(), &hl7::ReferralSender::statusChanged, this, &ReferralSending::showStatus);
    // The handler is looked up at each event, not at connect time.
    connect(sender_.get(), &hl7::ReferralSender::event, this, [this](const hl7::ReferralEvent& e) {
        if (onEvent_) onEvent_(e);
    });
    showStatus();
    // Without a receiver the sender exists only for its status: no way is added and it is not
    // started.
    if (!config.receiver) return;
    hl7Way_ = tr("to %1:%2 as an HL7 v2.4 referral").arg(config.receiver->host).arg(config.receiver->port);
    enableButton(hl7Way_);
    sender_->start();
}

void ReferralSending::patientEntered() {
    patientEntered_ = true;
    showButton();
}

void ReferralSending::configureFhir(fhir::FhirConfig config, fhir::FhirSender::Timing timing) {
    bundleParties_ = {config.identifierSystem, config.organization, config.priority, config.station};
    // The token is looked up only when there is a server to send to.
    if (!config.baseUrl.isEmpty()) takeBearerToken(config);
    fhirSender_ = std::make_unique<fhir::FhirSender>(fhir::FhirSender::defaultOutbox(), config, timing);
    connect(fhirSender_.get(), &fhir::FhirSender::statusChanged, this, &ReferralSending::showStatus);
    connect(fhirSender_.get(), &fhir::FhirSender::event, this, [this](const hl7::ReferralEvent& e) {
        if (onEvent_) onEvent_(e);
    });
    showStatus();
    // A sender that is not configured adds no way and is not started.
    if (!fhirConfigured()) return;
    enableButton(tr("to %1 as a FHIR transaction").arg(fhirSender_->serverText()));
    fhirSender_->start();
}

void ReferralSending::enableButton(const QString& way) {
    ways_ << way;
    showButton();
}

void ReferralSending::showButton() {
    if (ways_.isEmpty()) {  // nowhere to send: how to configure
        button_.setEnabled(false);
        button_.setToolTip(howToConfigure(config::userConfigPath()));
        return;
    }
    button_.setEnabled(patientEntered_);
    // Example: with both ways, the tooltip lists the HL7 way and the FHIR way joined by " and ".
    button_.setToolTip(patientEntered_ ? tr("Sends the patient as it stands %1").arg(ways_.join(tr(" and ")))
                                       : tr("Enter the patient first: edit a field, or press \"Clear all "
                                            "Patient Information\" or \"an example of Patient "
                                            "Information\""));
}

void ReferralSending::send() {
    // The button is disabled in these cases; this guard keeps a click that still arrives from
    // sending.
    if ((!hl7Configured() && !fhirConfigured()) || !patientEntered_) return;
    const Patient patient = patient_();
    // A refused patient is never stored: the status line gives the reason.
    if (const QString problem = hl7::referralProblem(patient); !problem.isEmpty()) {
        showStatusLine(status_, problem);
        return;
    }
    // Every way or none: each way's message is stored before either is
    // queued, so a failure leaves no referral half-sent that the operator,
    // told it failed, would send again.
    std::optional<hl7::Outbox::Entry> v2;
    // A way that is not configured leaves its entry empty, and it is then neither withdrawn nor
    // queued.
    std::optional<hl7::Outbox::Entry> bundle;
    try {
        storeEveryWay(patient, v2, bundle);
    } catch (const Error& e) {
        QString shown = QString::fromStdString(e.what());
        // Only when FHIR storing failed after HL7 had stored is there an HL7 message to take back.
        if (v2) shown = withdrawV2(*v2, shown);
        qCWarning(lcHl7, "%s", qPrintable(shown));
        showStatusLine(status_, shown);
        return;
    }
    if (v2) sender_->enqueue(*v2);
    if (bundle) fhirSender_->enqueue(*bundle);
}

void ReferralSending::storeEveryWay(const Patient& patient, std::optional<hl7::Outbox::Entry>& v2,
                                    std::optional<hl7::Outbox::Entry>& bundle) {
    // Both ways take one copy of the parties and one timestamp, so their messages agree on the
    // time.
    const hl7::ReferralParties parties = parties_;
    const fhir::BundleParties bundleParties = bundleParties_;
    const QDateTime now = QDateTime::currentDateTime();
    if (hl7Configured())
        v2 = sender_->store(
            [&](const QString& controlId) { return hl7::buildReferralMessage(patient, parties, controlId, now); });
    // Both ways name the referral by the same control id.
    if (fhirConfigured())
        bundle = fhirSender_->store(
            [&](const QString& controlId) { return fhir::buildReferralBundle(patient, bundleParties, controlId, now); },
            v2 ? v2->controlId : QString());
}

QString ReferralSending::withdrawV2(const hl7::Outbox::Entry& v2, const QString& why) {
    try {
        sender_->withdraw(v2);
        return why;  // nothing was queued
    } catch (const Error& e) {
        // Stored and not to be taken back: it goes, and the line says it
        // went one way only.
        qCWarning(lcHl7, "%s", e.what());
        // The HL7 message stays in the outbox either way; queuing it keeps it from waiting unsent.
        sender_->enqueue(v2);
        return tr("sent as HL7 only, control id %1; not as FHIR: %2").arg(v2.controlId, why);
    }
}

void ReferralSending::showStatus() {
    // With both ways configured each has its part of the line.
    const hl7::SendStatus none;
    const hl7::SendStatus& v2 = sender_ ? sender_->status() : none;
    QString text = hl7::statusText(v2);
    // Example: both ways give "HL7: a | FHIR: b"; FHIR only gives "b"; HL7 only or neither gives
    // the HL7 text, from a default status when there is no sender.
    if (fhirConfigured()) {
        const QString fhirText = hl7::statusText(fhirSender_->status());
        text = hl7Configured() ? tr("HL7: %1 | FHIR: %2").arg(text, fhirText) : fhirText;
    }
    showStatusLine(status_, text);
    status_.setToolTip(status_.text());  // a long reason may not fit
    // Retry and discard are enabled only while at least one sender holds a referral.
    const bool held = (sender_ && sender_->holding()) || (fhirSender_ && fhirSender_->holding());
    retry_.setEnabled(held);
    discard_.setEnabled(held);
}

}  // namespace tolvane
