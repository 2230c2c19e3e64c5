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

namespace tolvane {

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

public Q_SLOTS:
    void applyClick();

private:
    void build();
    QWidget* makeControl(const SettingsField& field);
    void loadForm();
    void showProblems();
    // The password into the keyring, or onto the account line when the
    // operator chose that; false when it is nowhere yet.
    bool savePassword(const QString& password, QString& onLine);
    void writeFiles(const QString& passwordOnLine);

    Paths paths_;
    std::unique_ptr<SettingsForm> form_;
    std::map<QString, QWidget*> controls_;
    std::map<QString, QLabel*> errors_;
    QPushButton* apply_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* keyring_ = nullptr;
    // Offered once the keyring has failed: the password on the account line.
    QCheckBox* passwordInFile_ = nullptr;
};

}  // namespace tolvane
