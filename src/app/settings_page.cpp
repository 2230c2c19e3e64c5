// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings_page.h"

#include "app/autostart.h"
#include "app/error_box.h"
#include "app/program_config.h"
#include "app/secret_store.h"
#include "common/durable_file.h"
#include "common/error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {

namespace {

QByteArray fileContent(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeDurably(const QString& path, const QByteArray& content) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.path()))
        throw Error(SettingsPage::tr("Could not create %1").arg(info.path()).toStdString());
    if (const int error = replaceFileDurably(info.path(), info.fileName(), content))
        throw Error(SettingsPage::tr("Could not write %1: %2").arg(path, fileErrorText(error)).toStdString());
}

}  // namespace

SettingsPage::SettingsPage(Paths paths, QWidget* parent) : QWidget(parent), paths_(std::move(paths)) {
    loadForm();
    build();
}

void SettingsPage::loadForm() {
    SettingsForm::Files files{
        config::ConfigFile::read(paths_.system), config::ConfigFile::read(paths_.user), {}, {}, autostartEnabled()};
    files.defaultAccountPath = paths_.defaultAccount;
    form_ = std::make_unique<SettingsForm>(programKeyTable(), files);
    files.accountFile = fileContent(form_->accountFilePath());
    form_ = std::make_unique<SettingsForm>(programKeyTable(), std::move(files));
}

QWidget* SettingsPage::makeControl(const SettingsField& field) {
    QWidget* control = nullptr;
    const QString value = form_->text(field.id);
    if (field.kind == FieldKind::Flag) {
        auto* box = new QCheckBox(SettingsForm::shown(field.label));
        box->setChecked(value == u"true");
        connect(box, &QCheckBox::toggled, this, [this, id = field.id](bool on) {
            form_->setText(id, on ? QStringLiteral("true") : QStringLiteral("false"));
            showProblems();
        });
        control = box;
    } else if (field.kind == FieldKind::Choice) {
        auto* box = new QComboBox;
        for (const QString& c : field.choices) box->addItem(c.isEmpty() ? tr("(not set)") : c, c);
        box->setCurrentIndex(std::max(0, int(field.choices.indexOf(value))));
        connect(box, &QComboBox::currentIndexChanged, this, [this, box, id = field.id] {
            form_->setText(id, box->currentData().toString());
            showProblems();
        });
        control = box;
    } else {
        auto* edit = new QLineEdit(value);
        edit->setPlaceholderText(form_->placeholder(field.id));
        if (field.kind == FieldKind::Secret) edit->setEchoMode(QLineEdit::Password);
        connect(edit, &QLineEdit::textEdited, this, [this, id = field.id](const QString& text) {
            form_->setText(id, text);
            showProblems();
        });
        control = edit;
    }
    control->setObjectName(field.id);
    control->setAccessibleName(SettingsForm::shown(field.label));
    if (form_->isLocked(field.id)) {
        control->setEnabled(false);
        control->setToolTip(form_->lockReason(field.id));
        control->setAccessibleDescription(form_->lockReason(field.id));
    }
    controls_[field.id] = control;
    return control;
}

void SettingsPage::build() {
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    for (const SettingsSection& section : settingsSections()) {
        auto* box = new QGroupBox(SettingsForm::shown(section.title));
        auto* form = new QFormLayout(box);
        for (const SettingsField& field : section.fields) {
            QWidget* control = makeControl(field);
            auto* error = new QLabel;
            error->setObjectName(field.id + QStringLiteral(".error"));
            error->setAccessibleName(tr("%1 error").arg(SettingsForm::shown(field.label)));
            error->setWordWrap(true);
            errors_[field.id] = error;
            auto* cell = new QVBoxLayout;
            cell->addWidget(control);
            cell->addWidget(error);
            if (form_->isLocked(field.id)) cell->addWidget(new QLabel(form_->lockReason(field.id)));
            if (field.kind == FieldKind::Flag) {
                form->addRow(cell);
            } else {
                auto* label = new QLabel(tr("%1:").arg(SettingsForm::shown(field.label)));
                label->setBuddy(control);
                form->addRow(label, cell);
            }
        }
        if (section.title == u"Phone") {
            keyring_ = new QLabel;
            keyring_->setWordWrap(true);
            passwordInFile_ = new QCheckBox(tr("Keep the password in the account file (readable by you only)"));
            passwordInFile_->setObjectName(QStringLiteral("account.password_in_file"));
            passwordInFile_->setAccessibleName(passwordInFile_->text());
            passwordInFile_->hide();
            form->addRow(keyring_);
            form->addRow(passwordInFile_);
        }
        column->addWidget(box);
    }
    apply_ = new QPushButton(tr("Apply"));
    apply_->setObjectName(QStringLiteral("Apply"));
    apply_->setAccessibleName(tr("Apply"));
    connect(apply_, &QPushButton::clicked, this, guardedSlot(this, &SettingsPage::applyClick));
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("SettingsStatus"));
    status_->setWordWrap(true);
    status_->setAccessibleName(tr("Settings status"));
    column->addWidget(apply_);
    column->addWidget(status_);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes from field to field
    scroll->setWidget(inner);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    showProblems();
}

void SettingsPage::showProblems() {
    for (const auto& [id, label] : errors_) {
        const QString problem = form_->problem(id);
        label->setText(problem);
        label->setVisible(!problem.isEmpty());
        controls_.at(id)->setAccessibleDescription(problem.isEmpty() ? form_->lockReason(id) : problem);
    }
    const QStringList group = form_->groupProblems();
    status_->setText(group.join(u'\n'));
    apply_->setEnabled(form_->canApply());
}

QWidget* SettingsPage::control(const QString& id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? (id == u"account.password_in_file" ? passwordInFile_ : nullptr) : it->second;
}

QString SettingsPage::status() const { return status_->text(); }

QString SettingsPage::keyringNote() const { return keyring_->text(); }

bool SettingsPage::savePassword(const QString& password, QString& onLine) {
    if (password.isEmpty()) return true;
    if (passwordInFile_->isVisible() && passwordInFile_->isChecked()) {
        onLine = password;
        return true;
    }
    const SecretResult stored = writeSecret(QString::fromLatin1(kSipPasswordKey), password);
    if (stored.ok) return true;
    keyring_->setText(stored.noKeyring ? tr("No desktop keyring (Secret Service) is running, so the password was not "
                                            "saved. Tick the box below to keep it in the account file %1 (mode 0600), "
                                            "then Apply again.")
                                             .arg(form_->accountFilePath())
                                       : tr("The password was not saved: %1.").arg(stored.error));
    passwordInFile_->show();
    return false;
}

void SettingsPage::writeFiles(const QString& passwordOnLine) {
    if (form_->configChanged()) writeDurably(paths_.user, form_->editedConfig().content());
    if (const auto account = form_->editedAccountFile(passwordOnLine))
        writeDurably(form_->accountFilePath(), *account);  // 0600: replaceFileDurably makes it so
    if (form_->autostartChanged()) setAutostart(form_->autostart());
}

void SettingsPage::applyClick() {
    if (!form_->canApply()) return showProblems();
    QString passwordOnLine;
    if (!savePassword(form_->text(QStringLiteral("account.password")), passwordOnLine)) {
        status_->setText(tr("Nothing was applied: the password has nowhere to go yet."));
        return;
    }
    const QStringList waiting = form_->waitingForRestart();
    try {
        writeFiles(passwordOnLine);
    } catch (const Error& e) {
        status_->setText(tr("Not applied: %1").arg(QString::fromStdString(e.what())));
        return;
    }
    // The files as now written are the form's new starting point; the
    // controls already show them. The password is not kept on screen.
    loadForm();
    if (auto* password = qobject_cast<QLineEdit*>(control(QStringLiteral("account.password")))) password->clear();
    showProblems();
    status_->setText(waiting.isEmpty() ? tr("Applied.")
                                       : tr("Applied. These take effect at the next start of Tolvane: %1.")
                                             .arg(waiting.join(QStringLiteral("; "))));
}

}  // namespace tolvane
