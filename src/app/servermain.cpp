#include "app/servermain.h"

#include "record/big5text.h"
#include "app/errorbox.h"
#include "record/localaddresses.h"
#include "desktop/dbus/OpenWindowSystem.h"
#include "ui_servermain.h"

#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QScreen>
#include <QTabBar>

namespace tolvane {

namespace {
const QString kClear = QStringLiteral("-");

const PatientFields kExamplePatient{
    QStringLiteral("Wendo Brask"),
    QStringLiteral("Male"),
    QStringLiteral("M123456789"),
    QStringLiteral("886-27183940"),
    QStringLiteral("headache, gastralgia, etc."),
    QStringLiteral("Hypersensitivity to penicillin"),
    QStringLiteral("Severe"),
};
// The layout's font, "MS Sans Serif", is not on Linux; narrow sans fonts
// take its place so captions fit their stored sizes as they do on Windows.
void substituteLayoutFont()
{
    const QString family = QStringLiteral("MS Sans Serif");
    if (QFont::substitutes(family).isEmpty())
        QFont::insertSubstitutions(family, {QStringLiteral("Liberation Sans Narrow"),
                                            QStringLiteral("DejaVu Sans Condensed"),
                                            QStringLiteral("Liberation Sans"),
                                            QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
}

std::unique_ptr<desktop::WindowSystem> openUnlessGiven(const ServerSettings &settings)
{
    return settings.windows ? nullptr : desktop::OpenWindowSystem();
}
} // namespace

TfrmServer::TfrmServer(QWidget *parent) : TfrmServer(ServerSettings{}, parent) {}

TfrmServer::TfrmServer(const ServerSettings &settings, QWidget *parent)
    : QWidget(parent),
      ownWindows_(openUnlessGiven(settings)),
      windows_(settings.windows ? *settings.windows : *ownWindows_),
      ui(std::make_unique<Ui::TfrmServer>()),
      SkypeControl1(nullptr, windows_),
      settings_(settings),
      history_(DialHistory::defaultPath(), settings.historyWriter)
{
    // The stored layout.
    substituteLayoutFont();
    ui->setupUi(this);
    // Fixed single border: system menu and minimise button, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(739, 478);
    ui->PageControl1->tabBar()->setFocusPolicy(Qt::NoFocus); // not a tab stop
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Until the first tick the view holds its stored line (ASCII, so its
    // Big5 bytes are its Latin-1 bytes).
    publishView(ui->RichEdit1->toPlainText().toLatin1());

    // SkypeControl1 as stored: the default identity label, no re-attach, and
    // none of its events handled.
    SkypeControl1.SetIdentName(skype::TSkypeControl::DefaultIdentName);
    SkypeControl1.SetAutoReAttach(false);

    // The name box is a single-line edit: like one on Windows it keeps a
    // pasted text up to its first line break. A name holding a line break
    // could not be kept in the one-name-per-line history, and would be
    // appended again on every dial.
    connect(ui->ComboBox2->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
        if (end >= 0) ui->ComboBox2->setEditText(text.left(end));
    });

    connect(ui->Button1, &QPushButton::clicked, this, &TfrmServer::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TfrmServer::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TfrmServer::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TfrmServer::Button4Click);

    // Timer1 counts from its creation.
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &TfrmServer::Timer1Timer);
    Timer1.start();

    guarded([this] { FormCreate(); });
}

TfrmServer::~TfrmServer()
{
    Timer1.stop();
    TCPServer.deactivate();
}

void TfrmServer::FormCreate()
{
    // 1. Activate the record service.
    RecordService::Options options;
    options.port = settings_.port;
    options.onError = [](std::exception_ptr error) { reportException(error); };
    TCPServer.activate(options);

    // 2. The heading of the address list.
    ui->Memo1->clear();
    ui->Memo1->setPlainText(QStringLiteral("Server IP Address:"));
    ui->Memo1->appendPlainText(QStringLiteral(" "));

    // 3. The local addresses.
    for (const QString &line : localAddressLines()) ui->Memo1->appendPlainText(line);

    // 4. The dial history file, created empty when missing.
    history_.ensureExists();

    // 5. Its lines as ComboBox2's list.
    setDialHistoryList(history_.read());

    // 6. Every patient field to "-".
    setPatientFields({kClear, kClear, kClear, kClear, kClear, kClear, kClear});
}

void TfrmServer::Timer1Timer()
{
    const QByteArray record =
        composeReferralRecord(patientFields(), QDateTime::currentDateTime(), QLocale::system());
    ui->RichEdit1->setPlainText(fromBig5(record));
    publishView(record);
}

void TfrmServer::Button1Click()
{
    SkypeControl1.AttachToSkype(4);
}

void TfrmServer::Button2Click()
{
    // The name exactly as typed or picked: no trimming, no check.
    const QByteArray name = ui->ComboBox2->currentText().toLocal8Bit();
    SkypeControl1.Call(name.toStdString());
    // A failure below leaves the call made and the list as it was.
    const QByteArrayList lines = DialHistory::withName(history_.read(), name);
    history_.write(lines);
    setDialHistoryList(history_.read());
}

void TfrmServer::Button3Click()
{
    setPatientFields({kClear, kClear, kClear, kClear, kClear, kClear, kClear});
}

void TfrmServer::Button4Click()
{
    setPatientFields(kExamplePatient);
}

PatientFields TfrmServer::patientFields() const
{
    return {ui->Edit1->text(),     ui->ComboBox1->currentText(), ui->Edit2->text(),
            ui->Edit3->text(),     ui->Edit4->text(),            ui->Edit5->text(),
            ui->ComboBox3->currentText()};
}

void TfrmServer::setPatientFields(const PatientFields &f)
{
    ui->Edit1->setText(f.name);
    ui->ComboBox1->setCurrentText(f.gender);
    ui->Edit2->setText(f.id);
    ui->Edit3->setText(f.phone);
    ui->Edit4->setText(f.observation);
    ui->Edit5->setText(f.allergyDescription);
    ui->ComboBox3->setCurrentText(f.allergySeverity);
}

void TfrmServer::setDialHistoryList(const QByteArrayList &lines)
{
    const QString text = ui->ComboBox2->currentText();
    ui->ComboBox2->clear();
    for (const QByteArray &line : lines) ui->ComboBox2->addItem(QString::fromLocal8Bit(line));
    ui->ComboBox2->setCurrentIndex(-1);
    ui->ComboBox2->setEditText(text);
}

void TfrmServer::publishView(const QByteArray &line)
{
    // Read back as one text, the view yields its line and a line break.
    QByteArray view;
    view.reserve(line.size() + 2);
    view += line;
    view += "\r\n";
    TCPServer.publish(std::string_view(view.constData(), std::size_t(view.size())));
}

} // namespace tolvane
