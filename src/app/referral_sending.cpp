// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/referral_sending.h"

#include "app/error_box.h"
#include "app/status_line.h"
#include "common/error.h"
#include "common/logging.h"
#include "config/config_paths.h"
#include "hl7/referral_message.h"

#include <QDateTime>

namespace tolvane {

namespace {
QString howToConfigure(const QString& configPath) {
    return QStringLiteral(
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
    button_.setEnabled(false);
    button_.setToolTip(howToConfigure(config::userConfigPath()));
    showStatus({});
    connect(&button_, &QPushButton::clicked, this, guardedSlot(this, &ReferralSending::send));
    connect(&retry_, &QPushButton::clicked, this, guardedSlot([this] {
        if (sender_) sender_->retryHeld();
    }));
    connect(&discard_, &QPushButton::clicked, this, guardedSlot([this] {
        if (sender_) sender_->discardHeld();
    }));
}

void ReferralSending::configure(hl7::Hl7Config config, std::optional<hl7::ReceiverAddress> receiver,
                                hl7::ReferralSender::Timing timing) {
    if (receiver) config.receiver = receiver;
    parties_ = config.parties;
    if (timing.ackTimeout == hl7::ReferralSender::Timing{}.ackTimeout) timing.ackTimeout = config.ackTimeout;
    auto sender = std::make_unique<hl7::ReferralSender>(hl7::Outbox(), config.receiver, timing);
    sender->setTls(config.tls);
    sender_ = std::move(sender);
    connect(sender_.get(), &hl7::ReferralSender::statusChanged, this, &ReferralSending::showStatus);
    connect(sender_.get(), &hl7::ReferralSender::event, this, [this](const hl7::ReferralEvent& e) {
        if (onEvent_) onEvent_(e);
    });
    showStatus(sender_->status());
    if (!config.receiver) return;
    button_.setEnabled(true);
    button_.setToolTip(QStringLiteral("Sends the patient as it stands to %1:%2 as an HL7 v2.4 referral")
                           .arg(config.receiver->host)
                           .arg(config.receiver->port));
    sender_->start();
}

void ReferralSending::send() {
    if (!sender_ || !sender_->configured()) return;
    const Patient patient = patient_();
    if (const QString problem = hl7::referralProblem(patient); !problem.isEmpty()) {
        showStatusLine(status_, problem);
        return;
    }
    const hl7::ReferralParties parties = parties_;
    try {
        sender_->send([&](const QString& controlId) {
            return hl7::buildReferralMessage(patient, parties, controlId, QDateTime::currentDateTime());
        });
    } catch (const Error& e) {
        // Nothing was queued; the operator must know now, not find out later.
        qCWarning(lcHl7, "%s", e.what());
        showStatusLine(status_, QString::fromStdString(e.what()));
    }
}

void ReferralSending::showStatus(const hl7::SendStatus& status) {
    showStatusLine(status_, hl7::statusText(status));
    status_.setToolTip(status_.text());  // a long reason may not fit
    const bool held = status.state == hl7::SendStatus::State::Held;
    retry_.setEnabled(held);
    discard_.setEnabled(held);
}

}  // namespace tolvane
