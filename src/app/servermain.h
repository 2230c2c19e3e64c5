// SPDX-License-Identifier: GPL-3.0-or-later
// The main window frmServer, class TfrmServer: its controls, the record tick,
// the record service it owns, the Skype component SkypeControl1, the
// operator's four buttons, the status line and "Hang up" of the page
// "Skype Control" with the line's state and "Answer"/"Decline" for a call
// coming in, and "Send referral" with its status on the page "Patient
// Information" (referral_sending.h). Its stored layout is the Designer form
// servermain.ui.
#pragma once

#include "app/call_audit.h"
#include "app/client_presence.h"
#include "app/incoming_call_alert.h"
#include "app/record_view.h"
#include "app/referral_sending.h"
#include "app/skype_status.h"
#include "audit/audit_trail.h"
#include "config/configuration.h"
#include "desktop/window_system.h"
#include "record/record_service.h"
#include "record/referral_record.h"
#include "skype/skype_control.h"
#include "station/dial_history.h"
#include "station/local_addresses.h"
#include "station/phone_process.h"
#include "station/service_notice.h"

#include <QLocale>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class TfrmServer;
}

namespace tolvane {

struct ServerSettings {
    // The record service's plain port. Unset in the program: the
    // configuration's (21 unless [record] port says otherwise); tests pick a
    // free one (0 lets the system choose; see TfrmServer::recordPort()).
    std::optional<std::uint16_t> port;
    // The window-message layer SkypeControl1 lives on. Null in the program:
    // the window opens its own (desktop::OpenWindowSystem(): the session bus
    // when reachable, else in-process). Tests pass theirs; it must outlive
    // the window.
    desktop::WindowSystem* windows = nullptr;
    // How the dial history reaches the disk; null: DialHistory::atomicWriter().
    std::shared_ptr<const DialHistory::Writer> historyWriter;
    // The machine's IPv4 addresses for the address list (host byte order).
    // Tests bring their own, so the window does not depend on the host's
    // interfaces.
    std::function<std::vector<std::uint32_t>()> machineAddresses = machineIPv4Addresses;
    // The region of the record's timestamp; empty in the program: the
    // user's (QLocale::system()). Tests pin one.
    std::optional<QLocale> locale;
    // The time the status line counts call durations by. Unset: the steady
    // clock.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // How long "Step 1" waits for any answer before the status line says
    // that no Skype client answered.
    std::chrono::milliseconds attachAnswerTime{5000};
    // --hl7-receiver: takes the place of the configuration's receiver.
    std::optional<hl7::ReceiverAddress> hl7Receiver;
    // Where skype-standin is looked for before PATH; empty: the program's
    // own directory.
    QString phoneDirectory;
    // tolvane.conf as read. Null: the window reads the files itself.
    std::shared_ptr<const config::Configuration> configuration;
};

class TfrmServer : public QWidget {
    Q_OBJECT
public:
    // Creates every control from the stored layout, starts Timer1 and runs
    // FormCreate. An error in FormCreate is shown in the error box
    // (error_box.h) and the window is still created.
    explicit TfrmServer(QWidget* parent = nullptr);
    explicit TfrmServer(const ServerSettings& settings, QWidget* parent = nullptr);
    // Teardown: stops Timer1 and the record service; saves nothing.
    ~TfrmServer() override;

    // The port the record service listens on; 0 when it is off.
    std::uint16_t recordPort() const { return TCPServer.port(); }
    // The port the record service serves TLS on; 0 when it does not.
    std::uint16_t recordTlsPort() const { return TCPServer.tlsPort(); }
    // The texts of the seven patient fields.
    Patient patientFields() const;
    // The dial history file this window uses.
    const DialHistory& dialHistory() const { return history_; }
    const skype::TSkypeControl& skypeControl() const { return SkypeControl1; }
    const ReferralSending& referralSending() const { return *referralSending_; }
    // The phone this window started; null when [phone] starts none.
    const PhoneProcess* phone() const { return phone_.get(); }
    // Where disclosures and outside actions are recorded; null until
    // FormCreate has opened the trail. Referral events go here too.
    audit::AuditSink* auditSink() const { return audit_.get(); }
    // Closes the audit file; the next record goes to a new one at its path
    // (after log rotation).
    void reopenAuditFile();

public Q_SLOTS:
    // Composes the record from the patient fields and the local time,
    // publishes it to the service and gives it to RichEdit1, which shows it
    // when it can be seen (record_view.h).
    void Timer1Timer();
    // Starts the attach handshake with protocol 4; the status line follows
    // the outcome.
    void Button1Click();
    // Calls the name in ComboBox2, then records it in the dial history and
    // reloads ComboBox2's list from it; the name box's text stays.
    void Button2Click();
    // Every patient field to "-" / to the example patient.
    void Button3Click();
    void Button4Click();
    // Ends the current call; enabled only while one is routing, ringing,
    // in progress or on hold.
    void Button5Click();
    // "Answer" and "Decline" the call coming in; enabled only while one
    // rings (Answer: and no other call is on).
    void Button9Click();
    void Button10Click();

private:
    // The constructor's steps, in this order.
    void loadStoredLayout();
    // The page "Settings" (settings_page.h).
    void addSettingsPage();
    void publishStoredView();
    void configureSkypeControl();
    void prepareNameBox();
    void connectButtons();
    // Accessible names, tab order, Enter in the name box dials.
    void prepareKeyboardAndScreenReader();
    void startTimer1();
    // "Send referral" on its configuration; run after FormCreate.
    void startReferralSending();
    // Run once from the constructor.
    void FormCreate();

    // SkypeControl1's attach, call and fault events into the status line.
    void handleSkypeEvents();
    // A call's property as the Skype client reports it: the status line,
    // the audit trail, and the follow-up questions.
    void callInfo(std::int32_t id, skype::TSkypeCallProperty property, const QString& value);
    void showSkypeStatus();
    SkypeStatus::Clock::time_point now() const;

    void setPatientFields(const Patient& patient);
    // Replaces ComboBox2's list with the lines; its text stays as it is.
    void setDialHistoryList(const QByteArrayList& lines);
    // Publishes the view's text (bytes of its one line plus CR LF) and the
    // ID of the patient it shows.
    void publishView(const QByteArray& line, const QString& patientId = {});
    // Opens the audit trail and activates the record service as tolvane.conf
    // narrows it.
    void activateRecordService(const config::Configuration& configuration);
    // The Settings page changed [record] or [audit]: the service stops and
    // starts again on the files as now written, with a new trail.
    void restartRecordService();
    void reportIgnoredSettings();
    // The title and the service line of both pages, from the record
    // service's state; run after FormCreate and on every tick, so the line
    // clears once serving starts.
    void showServiceNotice();
    // Edits of a patient field, "Clear" and the example let "Send referral"
    // send.
    void followPatientEntry();
    // Starts skype-standin as [phone] says, or says how to set one up.
    void startPhone(const config::Configuration& configuration);
    // The notification's Answer and Decline, the page and window changes
    // that may leave a ringing call unseen.
    void followIncomingCalls();
    void launchPhone(const QString& program, const QStringList& arguments);
    // The Skype client went away: its calls end, the page says so.
    void clientGone();

    // The window-message layer, opened here unless the settings bring one;
    // it outlives SkypeControl1.
    std::unique_ptr<desktop::WindowSystem> ownWindows_;
    desktop::WindowSystem& windows_;

    // The audit trail outlives the record service that feeds it.
    std::unique_ptr<audit::AuditTrail> audit_;
    CallAudit callAudit_{nullptr};
    // Why the record service did not start; empty when it did.
    QString recordFailure_;
    bool servesEveryone_ = false;

    // Components, in the order of the stored layout.
    RecordService TCPServer;
    QTimer Timer1;
    std::unique_ptr<Ui::TfrmServer> ui;
    // RichEdit1's record; owned by RichEdit1.
    RecordView* recordView_ = nullptr;
    skype::TSkypeControl SkypeControl1;
    ServerSettings settings_;
    std::shared_ptr<const config::Configuration> configuration_;
    DialHistory history_;
    SkypeStatus status_;
    // Refreshes the status line's running call duration.
    QTimer Timer2;
    // Runs out when nothing answered "Step 1".
    QTimer attachAnswer_;
    // "Send referral" and its status.
    std::unique_ptr<ReferralSending> referralSending_;
    // A call ringing in, made seen and heard off the page.
    std::unique_ptr<IncomingCallAlert> incomingAlert_;
    // Follows the client SkypeControl1 is attached to.
    std::unique_ptr<ClientPresence> presence_;
    // A phone some other hand started; ours starts once it goes.
    std::unique_ptr<QObject> phoneOnBus_;
    // Ended first, while the window can still follow it.
    std::unique_ptr<PhoneProcess> phone_;
};

}  // namespace tolvane
