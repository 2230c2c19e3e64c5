// The main window frmServer, class TfrmServer (Part 1.1), with the record
// tick (Part 1.2), the record service it owns (Part 1.3) and the patient-field
// buttons (Part 1.4). Its stored layout is the Designer form servermain.ui.
#pragma once

#include "app/dialhistory.h"
#include "app/recordservice.h"
#include "app/referralrecord.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace Ui {
class TfrmServer;
}

namespace tolvane {

struct ServerSettings {
    // The record service's port: always 21 in the program; tests pick a free
    // one (0 lets the system choose; see TfrmServer::recordPort()).
    std::uint16_t port = 21;
};

class TfrmServer : public QWidget {
    Q_OBJECT
public:
    // Creates every control from the stored layout, starts Timer1 and runs
    // FormCreate. An error in FormCreate is shown in the error box
    // (errorbox.h) and the window is still created.
    explicit TfrmServer(QWidget *parent = nullptr);
    explicit TfrmServer(const ServerSettings &settings, QWidget *parent = nullptr);
    // Teardown: stops Timer1 and the record service; saves nothing.
    ~TfrmServer() override;

    // The port the record service listens on; 0 when it is off.
    std::uint16_t recordPort() const { return TCPServer.port(); }
    const RecordService &recordService() const { return TCPServer; }
    // The texts of the seven patient fields.
    PatientFields patientFields() const;
    // The dial history file this window uses.
    const DialHistory &dialHistory() const { return history_; }

public Q_SLOTS:
    // Part 1.2: composes the record from the patient fields and the local
    // time, replaces RichEdit1's text and publishes it to the service.
    void Timer1Timer();
    // Part 1.4: every patient field to "-" / to the example patient.
    void Button3Click();
    void Button4Click();
    // Button1Click (AttachToSkype(4)) and Button2Click (Call, then the dial
    // history) come with SkypeControl1 in a later issue; until then Button1
    // and Button2 are not connected.

private:
    // Part 1.1, run once from the constructor.
    void FormCreate();
    void setPatientFields(const PatientFields &fields);
    // Replaces ComboBox2's list with the lines; its text stays as it is.
    void setDialHistoryList(const QStringList &lines);
    // Publishes the view's text (bytes of its one line plus CR LF).
    void publishView(const QByteArray &line);

    // Non-visual components, in the order of the stored layout.
    RecordService TCPServer;
    QTimer Timer1;
    std::unique_ptr<Ui::TfrmServer> ui;
    // SkypeControl1 (TSkypeControl) joins here in a later issue.
    ServerSettings settings_;
    DialHistory history_;
};

} // namespace tolvane
