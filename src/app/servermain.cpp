// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/servermain.h"

#include "app/audit_setup.h"
#include "app/error_box.h"
#include "app/phone_on_bus.h"
#include "app/program_config.h"
#include "app/referral_audit.h"
#include "app/settings_page.h"
#include "app/status_line.h"
#include "common/error.h"
#include "common/logging.h"
#include "config/config_paths.h"
#include "desktop/dbus/open_window_system.h"
#include "fhir/fhir_config.h"
#include "record/record_log.h"
#include "record/record_settings.h"
#include "station/eight_bit_names.h"
#include "station/phone_launch.h"
#include "ui_servermain.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QTabBar>
#include <QTextDocument>

namespace tolvane {

namespace {
const QString kClear = QStringLiteral("-");
// What FormCreate and "Clear all Patient Information" put into the fields.
Patient clearedPatient() {
    Patient p;
    for (QString* field :
         {&p.name, &p.gender, &p.id, &p.phone, &p.observation, &p.allergyDescription, &p.allergySeverity})
        *field = kClear;
    return p;
}

Patient examplePatient() {
    Patient p;
    p.name = QStringLiteral("Wendo Brask");
    p.gender = QStringLiteral("Male");
    p.id = QStringLiteral("M123456789");
    p.phone = QStringLiteral("886-27183940");
    p.observation = QStringLiteral("headache, gastralgia, etc.");
    p.allergyDescription = QStringLiteral("Hypersensitivity to penicillin");
    p.allergySeverity = QStringLiteral("Severe");
    return p;
}
// The layout's font, "MS Sans Serif", is not on Linux; narrow sans fonts
// take its place so captions fit their stored sizes as they do on Windows.
void substituteLayoutFont() {
    const QString family = QStringLiteral("MS Sans Serif");
    if (QFont::substitutes(family).isEmpty())
        QFont::insertSubstitutions(
            family, {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans Condensed"),
                     QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
}

std::unique_ptr<desktop::WindowSystem> openUnlessGiven(const ServerSettings& settings) {
    return settings.windows ? nullptr : desktop::OpenWindowSystem();
}
}  // namespace

TfrmServer::TfrmServer(QWidget* parent) : TfrmServer(ServerSettings{}, parent) {}

TfrmServer::TfrmServer(const ServerSettings& settings, QWidget* parent)
    : QWidget(parent),
      ownWindows_(openUnlessGiven(settings)),
      windows_(settings.windows ? *settings.windows : *ownWindows_),
      ui(std::make_unique<Ui::TfrmServer>()),
      SkypeControl1(nullptr, windows_),
      settings_(settings),
      configuration_(settings.configuration
                         ? settings.configuration
                         : std::make_shared<const config::Configuration>(loadProgramConfiguration())),
      history_(DialHistory::defaultPath(), settings.historyWriter) {
    loadStoredLayout();
    publishStoredView();
    configureSkypeControl();
    prepareNameBox();
    connectButtons();
    prepareKeyboardAndScreenReader();
    handleSkypeEvents();
    startTimer1();
    reportIgnoredSettings();
    guarded([this] { FormCreate(); });
    startReferralSending();
    followPatientEntry();
    followIncomingCalls();
    showServiceNotice();
    guarded([this] { startPhone(*configuration_); });
}

void TfrmServer::startPhone(const config::Configuration& configuration) {
    const PhoneLaunch launch = phoneLaunchFrom(configuration);
    if (launch.decision == PhoneLaunch::Decision::NoAccount) showStatusLine(*ui->Label14, launch.advice);
    if (launch.decision != PhoneLaunch::Decision::Start) return;
    const QString dir =
        settings_.phoneDirectory.isEmpty() ? QCoreApplication::applicationDirPath() : settings_.phoneDirectory;
    const QString program = phoneProgram(dir);
    if (program.isEmpty())
        throw Error(tr("The phone program skype-standin is neither in %1 nor on PATH; the phone is not started.")
                        .arg(dir)
                        .toStdString());
    // One phone on the desktop: one already on the bus is used, and ours
    // starts once it leaves.
    auto onBus = std::make_unique<PhoneOnBus>([this, program, arguments = launch.arguments] {
        if (QObject* watch = phoneOnBus_.release()) watch->deleteLater();
        guarded([&] { launchPhone(program, arguments); });
    });
    if (onBus->present()) {
        qCInfo(lcApp, "a phone program already runs on the session bus: Tolvane uses it");
        phoneOnBus_ = std::move(onBus);
        return;
    }
    launchPhone(program, launch.arguments);
}

void TfrmServer::launchPhone(const QString& program, const QStringList& arguments) {
    phone_ = std::make_unique<PhoneProcess>(program, arguments);
    connect(phone_.get(), &PhoneProcess::changed, this, guardedSlot(this, &TfrmServer::showSkypeStatus));
    phone_->start();
}

void TfrmServer::followIncomingCalls() {
    incomingAlert_ = std::make_unique<IncomingCallAlert>(*this, *ui->PageControl1, *ui->TabSheet1);
    IncomingCallNotice& notice = incomingAlert_->notice();
    connect(&notice, &IncomingCallNotice::answerChosen, this, guardedSlot(this, &TfrmServer::Button9Click));
    connect(&notice, &IncomingCallNotice::declineChosen, this, guardedSlot(this, &TfrmServer::Button10Click));
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, guardedSlot(this, &TfrmServer::showSkypeStatus));
    showSkypeStatus();
}

void TfrmServer::reportIgnoredSettings() {
    // A group the files leave unusable says so where it is read; what is
    // refused without harm to any group (an override of a locked key) is said
    // here.
    QStringList lines;
    for (const config::Problem& p : configuration_->problems())
        if (!p.blocks) lines << p.text();
    if (!lines.isEmpty()) reportException(std::make_exception_ptr(Error(lines.join(u'\n').toStdString())));
}

void TfrmServer::loadStoredLayout() {
    substituteLayoutFont();
    ui->setupUi(this);
    // Fixed single border: system menu and minimise button, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(739, 478);
    ui->PageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);  // not a tab stop
    recordView_ = new RecordView(*ui->RichEdit1);
    addSettingsPage();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmServer::addSettingsPage() {
    // The third page, after the two of the stored layout.
    const QString userFile = config::userConfigPath();
    auto* page = new SettingsPage(
        {config::systemConfigPath(), userFile, QFileInfo(userFile).dir().filePath(QStringLiteral("sip-account"))});
    page->setObjectName(QStringLiteral("TabSheet3"));
    ui->PageControl1->addTab(page, tr("Settings"));
    // From the files just written: a changed account restarts the phone,
    // which registers anew, the sender connects to the hospital anew, and
    // the record service rebinds with its audit trail reopened.
    page->setAppliedLive({QStringLiteral("Phone"), QStringLiteral("Hospital"), QStringLiteral("Record service"),
                          QStringLiteral("Audit")});
    page->setPhoneDirectory(settings_.phoneDirectory);
    connect(page, &SettingsPage::applied, this, [this](const QStringList& sections) {
        if (sections.contains(QStringLiteral("Record service")) || sections.contains(QStringLiteral("Audit")))
            guarded([this] { restartRecordService(); });
        if (sections.contains(QStringLiteral("Hospital")))
            guarded([this] { referralSending_->configureFrom(loadProgramConfiguration(), settings_.hl7Receiver); });
        if (!sections.contains(QStringLiteral("Phone"))) return;
        phone_.reset();
        guarded([this] { startPhone(loadProgramConfiguration()); });
    });
}

void TfrmServer::publishStoredView() {
    // Until the first tick the view holds its stored line (ASCII, so its
    // Big5 bytes are its Latin-1 bytes).
    publishView(ui->RichEdit1->toPlainText().toLatin1());
}

void TfrmServer::configureSkypeControl() {
    // SkypeControl1 as stored: the default identity label, no re-attach.
    SkypeControl1.SetIdentName(skype::TSkypeControl::DefaultIdentName);
    SkypeControl1.SetAutoReAttach(false);
}

void TfrmServer::prepareNameBox() {
    // Letter case and blanks make another Skype name: the box must neither
    // complete "Echo123" to a listed "echo123" nor swap it for that entry
    // when focus leaves it.
    ui->ComboBox2->completer()->setCaseSensitivity(Qt::CaseSensitive);

    // The name box is a single-line edit: like one on Windows it keeps a
    // pasted text up to its first line break. A name holding a line break
    // could not be kept in the one-name-per-line history, and would be
    // appended again on every dial.
    connect(ui->ComboBox2->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
        if (end >= 0) ui->ComboBox2->setEditText(text.left(end));
    });
}

void TfrmServer::connectButtons() {
    connect(ui->Button1, &QPushButton::clicked, this, guardedSlot(this, &TfrmServer::Button1Click));
    connect(ui->Button2, &QPushButton::clicked, this, guardedSlot(this, &TfrmServer::Button2Click));
    connect(ui->Button3, &QPushButton::clicked, this, guardedSlot(this, &TfrmServer::Button3Click));
    connect(ui->Button4, &QPushButton::clicked, this, guardedSlot(this, &TfrmServer::Button4Click));
    connect(ui->Button5, &QPushButton::clicked, this, guardedSlot(this, &TfrmServer::Button5Click));
    connect(ui->Button9, &QPushButton::clicked, this, guardedSlot(this, &TfrmServer::Button9Click));
    connect(ui->Button10, &QPushButton::clicked, this, guardedSlot(this, &TfrmServer::Button10Click));
}

void TfrmServer::prepareKeyboardAndScreenReader() {
    // Enter in the name box dials, as the default button of the page would:
    // a plain window has no default button of its own.
    ui->Button2->setDefault(true);
    connect(ui->ComboBox2->lineEdit(), &QLineEdit::returnPressed, ui->Button2, &QPushButton::click);
    // A combo box's accessible name is its text on Linux; what the box is
    // for goes to the line edit that takes the focus.
    for (QComboBox* box : {ui->ComboBox1, ui->ComboBox2, ui->ComboBox3})
        box->lineEdit()->setAccessibleName(box->accessibleName());
    // Where a line's whole text is on show, its description says it too.
    for (QLabel* line : {ui->Label8, ui->Label9, ui->Label10, ui->Label11}) showStatusLine(*line, line->text());
}

void TfrmServer::startTimer1() {
    // Timer1 counts from its creation.
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, guardedSlot(this, &TfrmServer::Timer1Timer));
    Timer1.start();
}

void TfrmServer::startReferralSending() {
    // Referrals to the hospital's HL7 receiver, beside the record service.
    referralSending_ = std::make_unique<ReferralSending>(*ui->Button6, *ui->Label9, *ui->Button7, *ui->Button8,
                                                         [this] { return patientFields(); });
    referralSending_->onEvent([this](const hl7::ReferralEvent& event) {
        if (audit_)
            if (auto record = referralAuditEvent(event)) audit_->record(std::move(*record));
    });
    guarded([this] { referralSending_->configureFrom(*configuration_, settings_.hl7Receiver); });
    guarded([this] { referralSending_->configureFhir(fhir::fhirConfigFrom(*configuration_)); });
}

TfrmServer::~TfrmServer() {
    // The phone hangs up and unregisters before the window goes. Detached
    // first, the window answers what the phone says meanwhile at once, so
    // the phone is not held waiting for it; the calls it ends are recorded
    // here.
    presence_.reset();
    phoneOnBus_.reset();
    SkypeControl1.DetachFromSkype();
    callAudit_.clientGone(QStringLiteral("Tolvane closed"), QStringLiteral("FINISHED"));
    phone_.reset();
    Timer1.stop();
    TCPServer.deactivate();
}

void TfrmServer::activateRecordService(const config::Configuration& configuration) {
    // Nothing is served unseen: a trail that cannot be set up stops the
    // service; one whose file later fails says so and serving goes on.
    audit_ = openAuditTrail(auditSettingsFrom(configuration), [](const QString& message) {
        reportException(std::make_exception_ptr(
            Error(tr("Audit trail: %1. The record is still served.").arg(message).toStdString())));
    });
    callAudit_.setSink(audit_.get());
    const RecordSettings record = recordSettingsFrom(configuration);
    RecordService::Options options;
    record.applyTo(options);
    options.port = settings_.port ? *settings_.port : record.port;
    options.audit = audit_.get();
    options.onError = [](std::exception_ptr error) { reportException(error); };
    options.observer = &recordLog();
    TCPServer.activate(options);
    servesEveryone_ = record.servesEveryone();
    if (servesEveryone_) qCWarning(lcRecord).noquote() << everyoneWarning(TCPServer.port());
}

void TfrmServer::restartRecordService() {
    // The old service stops before its trail is replaced, so no fetch goes
    // to a trail that is closing. A bad new setting leaves nothing served,
    // and the window says why, as after a fault at start.
    TCPServer.deactivate();
    servesEveryone_ = false;
    recordFailure_.clear();
    try {
        activateRecordService(loadProgramConfiguration());
    } catch (const std::exception& e) {
        TCPServer.deactivate();
        recordFailure_ = QString::fromStdString(e.what());
        showServiceNotice();
        throw;
    }
    showServiceNotice();
}

void TfrmServer::showServiceNotice() {
    const ServiceNotice notice =
        serviceNotice({TCPServer.port(), TCPServer.tlsPort(), recordFailure_, servesEveryone_});
    if (windowTitle() != notice.title) setWindowTitle(notice.title);
    const QString style = notice.notServing ? QStringLiteral("color: #b00000; font-weight: bold;") : QString();
    for (QLabel* line : {ui->Label12, ui->Label13}) {
        if (line->text() == notice.line) continue;
        line->setStyleSheet(style);
        showStatusLine(*line, notice.line);
    }
}

void TfrmServer::followPatientEntry() {
    const auto entered = [this] { referralSending_->patientEntered(); };
    for (QLineEdit* field : {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->Edit5})
        connect(field, &QLineEdit::textEdited, this, entered);
    for (QComboBox* field : {ui->ComboBox1, ui->ComboBox3}) {
        connect(field->lineEdit(), &QLineEdit::textEdited, this, entered);
        connect(field, &QComboBox::activated, this, entered);
    }
    connect(ui->Button3, &QPushButton::clicked, this, entered);
    connect(ui->Button4, &QPushButton::clicked, this, entered);
}

void TfrmServer::reopenAuditFile() {
    if (audit_) audit_->reopen();
}

void TfrmServer::FormCreate() {
    // 1. Activate the record service; the window says why when it fails.
    try {
        activateRecordService(*configuration_);
    } catch (const std::exception& e) {
        recordFailure_ = QString::fromStdString(e.what());
        throw;
    }

    // 2. The heading of the address list.
    ui->Memo1->clear();
    ui->Memo1->setPlainText(tr("Server IP Address:"));
    ui->Memo1->appendPlainText(QStringLiteral(" "));

    // 3. The local addresses.
    const auto addresses = settings_.machineAddresses ? settings_.machineAddresses() : machineIPv4Addresses();
    for (const QString& line : addressListLines(addresses)) ui->Memo1->appendPlainText(line);

    // 4. The dial history file, created empty when missing.
    history_.ensureExists();

    // 5. Its lines as ComboBox2's list.
    setDialHistoryList(history_.read());

    // 6. Every patient field to "-".
    setPatientFields(clearedPatient());
}

void TfrmServer::Timer1Timer() {
    const Patient patient = patientFields();
    const QByteArray record = composeReferralRecord(patient, QDateTime::currentDateTime(),
                                                    settings_.locale ? *settings_.locale : QLocale::system());
    publishView(record, patient.id);
    recordView_->show(record);
    showServiceNotice();
    // The window may have lost the focus or been minimised since.
    if (incomingAlert_) incomingAlert_->follow(status_.view(now()).ringingFrom);
}

void TfrmServer::Button1Click() {
    // Before the broadcast: an answer may arrive while it is being sent.
    presence_->attachRequested();
    status_.attachRequested();
    attachAnswer_.start();
    showSkypeStatus();
    SkypeControl1.AttachToSkype(4);
}

void TfrmServer::Button2Click() {
    // The name exactly as typed or picked: no trimming, no check.
    const QByteArray name = eightbit::skypeName(ui->ComboBox2->currentText());
    const std::optional<QString> refusal = status_.dialRefusal();
    status_.dialled(eightbit::skypeText(name));
    if (refusal)
        callAudit_.notPlaced(eightbit::skypeText(name), *refusal);
    else
        callAudit_.dialled(eightbit::skypeText(name));
    showSkypeStatus();
    if (!refusal) SkypeControl1.Call(name.toStdString());
    // A failure below leaves the call made and the list as it was.
    const QByteArrayList lines = DialHistory::withName(history_.read(), name);
    history_.write(lines);
    setDialHistoryList(history_.read());
}

void TfrmServer::Button3Click() { setPatientFields(clearedPatient()); }

void TfrmServer::Button4Click() { setPatientFields(examplePatient()); }

void TfrmServer::Button5Click() {
    // On hold too: the held call ends.
    if (const auto call = status_.callToHangUp()) SkypeControl1.SetProperty(*call, skype::cpStatus, "FINISHED");
}

// The component's protocols (1 to 4) know no ALTER CALL: a call is answered
// and declined by setting its STATUS, which every protocol may write.
void TfrmServer::Button9Click() {
    if (const auto call = status_.callToAnswer()) SkypeControl1.SetProperty(*call, skype::cpStatus, "INPROGRESS");
}

void TfrmServer::Button10Click() {
    if (const auto call = status_.callToDecline()) {
        showSkypeStatus();
        SkypeControl1.SetProperty(*call, skype::cpStatus, "FINISHED");
    }
}

void TfrmServer::callInfo(std::int32_t id, skype::TSkypeCallProperty property, const QString& value) {
    qCDebug(lcSkype) << "call" << id << "property" << int(property) << value;
    const SkypeStatus::FollowUp next = status_.callInfo(id, property, value, now(), QTime::currentTime());
    callAudit_.callInfo(id, property, value);
    showSkypeStatus();
    // Asked once this reply has been handled, not from inside it.
    if (next == SkypeStatus::FollowUp::FailureReason)
        QTimer::singleShot(0, this, guardedSlot([this, id] { SkypeControl1.GetProperty(id, skype::cpFailureReason); }));
    if (next == SkypeStatus::FollowUp::Identify)
        QTimer::singleShot(0, this, guardedSlot([this, id] {
                               SkypeControl1.GetProperty(id, skype::cpType);
                               SkypeControl1.GetProperty(id, skype::cpPartnerHandle);
                           }));
}

void TfrmServer::handleSkypeEvents() {
    const auto attachEvent = [this](void (SkypeStatus::*event)()) {
        return [this, event](skype::TObject*) {
            attachAnswer_.stop();
            (status_.*event)();
            showSkypeStatus();
        };
    };
    SkypeControl1.OnAttachSuccess() = [this](skype::TObject*) {
        qCDebug(lcSkype, "attached to the Skype client, protocol %d", int(SkypeControl1.Protocol()));
        attachAnswer_.stop();
        status_.attachSucceeded(SkypeControl1.Protocol());
        showSkypeStatus();
        // The line's state before the operator dials; asked once this
        // event has been handled.
        QTimer::singleShot(0, this, guardedSlot([this] {
                               if (SkypeControl1.Attached()) SkypeControl1.GetConnStatus();
                           }));
    };
    SkypeControl1.OnConnStatus() = [this](skype::TSkypeConnStatus connStatus) {
        status_.connStatus(connStatus);
        callAudit_.lineDown(connStatus == skype::csOffline || connStatus == skype::csLoggedOut);
        showSkypeStatus();
    };
    SkypeControl1.OnAttachPending() = attachEvent(&SkypeStatus::attachPending);
    SkypeControl1.OnAttachRefused() = attachEvent(&SkypeStatus::attachRefused);
    SkypeControl1.OnAPINotAvailable() = attachEvent(&SkypeStatus::apiNotAvailable);
    SkypeControl1.OnAPIAvailable() = attachEvent(&SkypeStatus::apiAvailable);
    SkypeControl1.OnProtocol() = [this](std::int32_t protocol) {
        status_.protocolSettled(protocol);
        showSkypeStatus();
    };
    SkypeControl1.OnCallInfo() = [this](std::int32_t id, skype::TSkypeCallProperty property, std::string data) {
        callInfo(id, property, eightbit::skypeText(data));
    };
    SkypeControl1.OnError() = [this](std::int32_t code, std::string description) {
        qCDebug(lcSkype, "the Skype client's error %d: %s", int(code), description.c_str());
        status_.clientError(code, eightbit::skypeText(description));
        callAudit_.clientError(eightbit::skypeText(description));
        showSkypeStatus();
    };
    SkypeControl1.OnNotSupportedError() = [this](std::string message) {
        status_.notSupported(eightbit::skypeText(message));
        showSkypeStatus();
    };
    // Tolvane's own words from its phone, which the component passes on
    // only as the raw text: a call's media, and why the line is down.
    SkypeControl1.OnCopyData() = [this](const std::string& text) {
        if (const auto notice = skype::ParseCallMediaNotice(text)) {
            status_.callMedia(*notice, now());
            showSkypeStatus();
        } else if (status_.phoneCause(eightbit::skypeText(text))) {
            showSkypeStatus();
        }
    };

    attachAnswer_.setSingleShot(true);
    attachAnswer_.setInterval(settings_.attachAnswerTime);
    connect(&attachAnswer_, &QTimer::timeout, this, guardedSlot([this] {
        status_.attachUnanswered();
        showSkypeStatus();
    }));
    Timer2.setInterval(1000);
    connect(&Timer2, &QTimer::timeout, this, guardedSlot(this, &TfrmServer::showSkypeStatus));
    presence_ = std::make_unique<ClientPresence>(windows_, SkypeControl1);
    connect(presence_.get(), &ClientPresence::gone, this, guardedSlot(this, &TfrmServer::clientGone));
    showSkypeStatus();
}

void TfrmServer::clientGone() {
    attachAnswer_.stop();
    status_.clientGone(now(), QTime::currentTime());
    callAudit_.clientGone(QStringLiteral("the phone program stopped"));
    showSkypeStatus();
}

void TfrmServer::showSkypeStatus() {
    const SkypeStatus::View view = status_.view(now());
    QLabel* line = ui->Label8;
    line->ensurePolished();
    // A long Skype name must not push the text out of the line: the middle
    // gives way, and the whole text is in the tooltip.
    const QString shown = line->fontMetrics().elidedText(view.text, Qt::ElideMiddle, line->contentsRect().width());
    showStatusLine(*line, shown, view.text);
    const QString tip = !view.toolTip.isEmpty() ? view.toolTip : (shown != view.text ? view.text : QString());
    // The client's words as plain text, whatever markup they hold.
    line->setToolTip(tip.isEmpty() ? QString() : Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal));
    ui->Button5->setEnabled(view.canHangUp);
    const QString phoneLine = phone_ ? phone_->lineText() : QString();
    showStatusLine(*ui->Label10, phoneLine.isEmpty() ? view.line : phoneLine);
    const QString incoming =
        ui->Label11->fontMetrics().elidedText(view.incoming, Qt::ElideMiddle, ui->Label11->contentsRect().width());
    showStatusLine(*ui->Label11, incoming, view.incoming);
    ui->Label11->setToolTip(incoming != view.incoming ? view.incoming.toHtmlEscaped() : QString());
    ui->Button9->setEnabled(view.canAnswer);
    ui->Button10->setEnabled(view.canDecline);
    if (incomingAlert_) incomingAlert_->follow(view.ringingFrom);
    if (status_.counting() != Timer2.isActive()) {
        if (status_.counting())
            Timer2.start();
        else
            Timer2.stop();
    }
}

SkypeStatus::Clock::time_point TfrmServer::now() const {
    return settings_.clock ? settings_.clock() : SkypeStatus::Clock::now();
}

Patient TfrmServer::patientFields() const {
    Patient p;
    p.name = ui->Edit1->text();
    p.gender = ui->ComboBox1->currentText();
    p.id = ui->Edit2->text();
    p.phone = ui->Edit3->text();
    p.observation = ui->Edit4->text();
    p.allergyDescription = ui->Edit5->text();
    p.allergySeverity = ui->ComboBox3->currentText();
    return p;
}

void TfrmServer::setPatientFields(const Patient& f) {
    ui->Edit1->setText(f.name);
    ui->ComboBox1->setCurrentText(f.gender);
    ui->Edit2->setText(f.id);
    ui->Edit3->setText(f.phone);
    ui->Edit4->setText(f.observation);
    ui->Edit5->setText(f.allergyDescription);
    ui->ComboBox3->setCurrentText(f.allergySeverity);
}

void TfrmServer::setDialHistoryList(const QByteArrayList& lines) {
    const QString text = ui->ComboBox2->currentText();
    ui->ComboBox2->clear();
    for (const QByteArray& line : lines) ui->ComboBox2->addItem(eightbit::historyLine(line));
    ui->ComboBox2->setCurrentIndex(-1);
    ui->ComboBox2->setEditText(text);
}

void TfrmServer::publishView(const QByteArray& line, const QString& patientId) {
    // Read back as one text, the view yields its line and a line break.
    QByteArray view;
    view.reserve(line.size() + 2);
    view += line;
    view += "\r\n";
    TCPServer.publish(std::string_view(view.constData(), std::size_t(view.size())), patientId.toStdString());
}

}  // namespace tolvane
