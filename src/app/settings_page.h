// SPDX-License-Identifier: GPL-3.0-or-later
// The page "Settings": a thin view of SettingsForm (settings_form.h). One
// labelled control per field, its error beside it, locked keys read-only
// with the reason, and Apply, which writes the operator's tolvane.conf and
// account file durably, the password to the keyring, and the login switch.
#pragma once

#include "app/settings_form.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QLayout;
class QVBoxLayout;

namespace tolvane {

namespace hl7 {
class ReceiverCheck;
}
class PhoneCheck;

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    struct Paths {
        QString system;  // the administrator's tolvane.conf
        QString user;    // the operator's
        QString defaultAccount;
    };
    explicit SettingsPage(Paths paths, QWidget* parent = nullptr);

    // The control of a field (QLineEdit, QCheckBox or QComboBox) by its id.
    QWidget* control(const QString& id) const;
    QPushButton* applyButton() const { return apply_; }
    // What the page says after Apply, or why it cannot apply.
    QString status() const;
    // The keyring note: empty where a keyring answers.
    QString keyringNote() const;
    // What "Test connection" and "Test" found, or that they are under way.
    QString receiverTestResult() const;
    QString phoneTestResult() const;

    // The sections (by title) whose changes the window puts in force on
    // applied(); the others wait for the next start, and the page says so.
    void setAppliedLive(QStringList sections) { appliedLive_ = std::move(sections); }
    // Where the phone program is looked for first (phone_launch.h); the
    // program's own directory unless set.
    void setPhoneDirectory(QString directory) { phoneDirectory_ = std::move(directory); }

Q_SIGNALS:
    // The files were written; `sections` had changes.
    void applied(const QStringList& sections);

public Q_SLOTS:
    void applyClick();
    // "Test connection": the hospital's receiver with the page's values.
    void testReceiverClick();
    // "Test": the phone account as applied registers once.
    void testPhoneClick();

private:
    void build();
    QWidget* makeControl(const SettingsField& field);
    void loadForm();
    void showProblems();
    // The password into the keyring, or onto the account line when the
    // operator chose that; false when it is nowhere yet.
    bool savePassword(const QString& password, QString& onLine);
    void writeFiles(const QString& passwordOnLine);
    void addReceiverTest(QVBoxLayout* cell);
    QLayout* makePhoneTest();

    Paths paths_;
    std::unique_ptr<SettingsForm> form_;
    std::map<QString, QWidget*> controls_;
    std::map<QString, QLabel*> errors_;
    QPushButton* apply_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* keyring_ = nullptr;
    // Offered once the keyring has failed: the password on the account line.
    QCheckBox* passwordInFile_ = nullptr;
    hl7::ReceiverCheck* receiverCheck_ = nullptr;
    QLabel* receiverResult_ = nullptr;
    QStringList appliedLive_;
    QString phoneDirectory_;
    PhoneCheck* phoneCheck_ = nullptr;
    QLabel* phoneResult_ = nullptr;
};

}  // namespace tolvane
