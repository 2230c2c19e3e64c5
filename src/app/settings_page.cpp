// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings_page.h"

#include "app/autostart.h"
#include "app/error_box.h"
#include "app/program_config.h"
#include "common/durable_file.h"
#include "common/error.h"
#include "common/secret_store.h"
#include "hl7/hl7_config.h"
#include "hl7/receiver_check.h"
#include "station/phone_check.h"
#include "station/phone_launch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// An unreadable or missing file gives empty bytes, the same as "no account file yet".
QByteArray fileContent(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent directory first, then replaces the file through replaceFileDurably; any
// nonzero error code becomes an Error carrying its text.
void writeDurably(const QString& path, const QByteArray& content) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.path()))
        throw Error(SettingsPage::tr("Could not create %1").arg(info.path()).toStdString());
    if (const int error = replaceFileDurably(info.path(), info.fileName(), content))
        throw Error(SettingsPage::tr("Could not write %1: %2").arg(path, fileErrorText(error)).toStdString());
}

}  // namespace

// loadForm must come first: build reads every control's starting value from form_.
SettingsPage::SettingsPage(Paths paths, QWidget* parent) : QWidget(parent), paths_(std::move(paths)) {
    loadForm();
    build();
}

// Builds the form twice. The first form, with no account bytes, is needed only to learn the
// account file's path from the configuration; the second one is built with that file's content.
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
    // A switch stores "true" or "false" in the form, the same text the form uses for flags it
    // reads.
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
        // Each item's data is the raw value, with "" shown as "(not set)". A value from the file
        // that is not in the list gives index -1, which is clamped to 0.
        for (const QString& c : field.choices) box->addItem(c.isEmpty() ? tr("(not set)") : c, c);
        box->setCurrentIndex(std::max(0, int(field.choices.indexOf(value))));
        // Connected after the starting index is set, so building the control writes nothing back
        // to the form.
        connect(box, &QComboBox::currentIndexChanged, this, [this, box, id = field.id] {
            form_->setText(id, box->currentData().toString());
            showProblems();
        });
        control = box;
    } else {
        auto* edit = new QLineEdit(value);
        edit->setPlaceholderText(form_->placeholder(field.id));
        if (field.kind == FieldKind::Secret) edit->setEchoMode(QLineEdit::Password);
        // The lambdas go through this->form_ rather than a captured form, so they keep working
        // after loadForm replaces it. textEdited fires only on the operator's typing, not on
        // setText or clear.
        connect(edit, &QLineEdit::textEdited, this, [this, id = field.id](const QString& text) {
            form_->setText(id, text);
            showProblems();
        });
        control = edit;
    }
    control->setObjectName(field.id);
    control->setAccessibleName(SettingsForm::shown(field.label));
    // A locked control is disabled and carries the lock reason as its tooltip and its
    // screen-reader description.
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
            // Each cell holds the control, then the receiver test for "hl7.receiver", the error
            // line and any lock note.
            auto* cell = new QVBoxLayout;
            cell->addWidget(control);
            if (field.id == u"hl7.receiver") addReceiverTest(cell);
            cell->addWidget(error);
            if (form_->isLocked(field.id)) cell->addWidget(new QLabel(form_->lockReason(field.id)));
            // A checkbox carries its own label, so it takes the whole row; the other kinds get a
            // "Label:" buddy.
            if (field.kind == FieldKind::Flag) {
                form->addRow(cell);
            } else {
                auto* label = new QLabel(tr("%1:").arg(SettingsForm::shown(field.label)));
                label->setBuddy(control);
                form->addRow(label, cell);
            }
        }
        // The comparison uses the English source title, which is what section.title holds. The
        // keyring note and the "keep in file" box stay hidden until savePassword fails.
        if (section.title == u"Phone") {
            form->addRow(makePhoneTest());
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
    // Fills every error line and sets Apply's enabled state for the untouched form.
    showProblems();
}

void SettingsPage::addReceiverTest(QVBoxLayout* cell) {
    auto* button = new QPushButton(tr("Test connection"));
    button->setObjectName(QStringLiteral("hl7.receiver.test"));
    button->setAccessibleName(button->text());
    connect(button, &QPushButton::clicked, this, guardedSlot(this, &SettingsPage::testReceiverClick));
    receiverResult_ = new QLabel;
    receiverResult_->setObjectName(QStringLiteral("hl7.receiver.test_result"));
    receiverResult_->setAccessibleName(tr("Test connection result"));
    receiverResult_->setWordWrap(true);
    receiverCheck_ = new hl7::ReceiverCheck(this);
    // Only the result's text is shown; the success flag is not used.
    connect(receiverCheck_, &hl7::ReceiverCheck::finished, receiverResult_,
            [this](bool, const QString& text) { receiverResult_->setText(text); });
    auto* row = new QHBoxLayout;
    row->addWidget(button);
    row->addWidget(receiverResult_, 1);
    cell->addLayout(row);
}

void SettingsPage::testReceiverClick() {
    hl7::Hl7Config hospital;
    try {
        // The test uses the edited configuration, so unapplied changes to [hl7] are tested as
        // typed.
        hospital = hl7::hl7ConfigFrom(form_->editedConfiguration());
    } catch (const Error& e) {
        receiverResult_->setText(tr("Not tested: %1").arg(QString::fromStdString(e.what())));
        return;
    }
    receiverResult_->setText(tr("Connecting..."));
    receiverCheck_->start(hospital);
}

QString SettingsPage::receiverTestResult() const { return receiverResult_->text(); }

QLayout* SettingsPage::makePhoneTest() {
    auto* button = new QPushButton(tr("Test"));
    button->setObjectName(QStringLiteral("account.test"));
    button->setAccessibleName(tr("Test the phone account"));
    connect(button, &QPushButton::clicked, this, guardedSlot(this, &SettingsPage::testPhoneClick));
    phoneResult_ = new QLabel;
    phoneResult_->setObjectName(QStringLiteral("account.test_result"));
    phoneResult_->setAccessibleName(tr("Phone test result"));
    phoneResult_->setWordWrap(true);
    phoneCheck_ = new PhoneCheck(this);
    connect(phoneCheck_, &PhoneCheck::finished, phoneResult_,
            [this](bool, const QString& text) { phoneResult_->setText(text); });
    auto* row = new QHBoxLayout;
    row->addWidget(button);
    row->addWidget(phoneResult_, 1);
    return row;
}

void SettingsPage::testPhoneClick() {
    // The phone is tested only with the Phone section as applied; the message asks the operator to
    // Apply first.
    if (form_->changedSections().contains(QStringLiteral("Phone")))
        return phoneResult_->setText(tr("Apply first: the test registers the account as applied."));
    PhoneLaunch launch;
    try {
        launch = phoneLaunchFrom(form_->editedConfiguration());
    } catch (const Error& e) {
        return phoneResult_->setText(tr("Not tested: %1").arg(QString::fromStdString(e.what())));
    }
    // Anything other than Start means no account is set or the phone is turned off, so there is
    // nothing to register.
    if (launch.decision != PhoneLaunch::Decision::Start)
        return phoneResult_->setText(tr("Not tested: no phone account is set, or the phone is turned off."));
    // The same search as at startup: the given phone directory or the program's own directory
    // first, then PATH; an empty result means skype-standin was found in neither.
    const QString dir = phoneDirectory_.isEmpty() ? QCoreApplication::applicationDirPath() : phoneDirectory_;
    const QString program = phoneProgram(dir);
    if (program.isEmpty())
        return phoneResult_->setText(
            tr("Not tested: the phone program skype-standin is neither in %1 nor on PATH.").arg(dir));
    phoneResult_->setText(tr("Registering..."));
    phoneCheck_->start(program, launch.arguments);
}

QString SettingsPage::phoneTestResult() const { return phoneResult_->text(); }

// Rebuilt after every edit. A field's screen-reader description is its problem, or its lock reason
// when it has none. The status line is replaced by the joined group problems, which also clears
// any earlier Apply message.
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
    // The password checkbox is not in controls_, so it is looked up by its own id; any other
    // unknown id gives nullptr.
    return it == controls_.end() ? (id == u"account.password_in_file" ? passwordInFile_ : nullptr) : it->second;
}

QString SettingsPage::status() const { return status_->text(); }

QString SettingsPage::keyringNote() const { return keyring_->text(); }

bool SettingsPage::savePassword(const QString& password, QString& onLine) {
    // An empty password means nothing was typed; the stored one stays where it is.
    if (password.isEmpty()) return true;
    // The box is shown only after a failed keyring write, so the first Apply always tries the
    // keyring.
    if (passwordInFile_->isVisible() && passwordInFile_->isChecked()) {
        onLine = password;
        return true;
    }
    const SecretResult stored = writeSecret(QString::fromLatin1(kSipPasswordKey), password);
    if (stored.ok) return true;
    // A failed write shows why and reveals the box; the caller then writes nothing.
    keyring_->setText(stored.noKeyring ? tr("No desktop keyring (Secret Service) is running, so the password was not "
                                            "saved. Tick the box below to keep it in the account file %1 (mode 0600), "
                                            "then Apply again.")
                                             .arg(form_->accountFilePath())
                                       : tr("The password was not saved: %1.").arg(stored.error));
    passwordInFile_->show();
    return false;
}

void SettingsPage::writeFiles(const QString& passwordOnLine) {
    // Written in this order; if tolvane.conf cannot be written, the account file and autostart are
    // left as they were.
    if (form_->configChanged()) writeDurably(paths_.user, form_->editedConfig().content());
    if (const auto account = form_->editedAccountFile(passwordOnLine))
        writeDurably(form_->accountFilePath(), *account);  // 0600: replaceFileDurably makes it so
    if (form_->autostartChanged()) setAutostart(form_->autostart());
}

void SettingsPage::applyClick() {
    if (!form_->canApply()) return showProblems();
    QString passwordOnLine;
    // The password is stored before any file is written, so a keyring failure leaves every file
    // untouched.
    if (!savePassword(form_->text(QStringLiteral("account.password")), passwordOnLine)) {
        status_->setText(tr("Nothing was applied: the password has nowhere to go yet."));
        return;
    }
    // Both lists are taken before loadForm, which makes the written files the new starting point,
    // after which no field counts as changed.
    const QStringList waiting = form_->waitingForRestart(appliedLive_);
    const QStringList sections = form_->changedSections();
    try {
        writeFiles(passwordOnLine);
    } catch (const Error& e) {
        status_->setText(tr("Not applied: %1").arg(QString::fromStdString(e.what())));
        return;
    }
    // The files as now written are the form's new starting point; the
    // controls already show them. The password is not kept on screen.
    loadForm();
    // clear() does not emit textEdited, so the new form's empty password is kept.
    if (auto* password = qobject_cast<QLineEdit*>(control(QStringLiteral("account.password")))) password->clear();
    // Called before the final message is set, because showProblems overwrites the status line.
    showProblems();
    status_->setText(waiting.isEmpty() ? tr("Applied.")
                                       : tr("Applied. These take effect at the next start of Tolvane: %1.")
                                             .arg(waiting.join(QStringLiteral("; "))));
    // Emitted only when at least one section changed, with the English section titles.
    if (!sections.isEmpty()) Q_EMIT applied(sections);
}

}  // namespace tolvane
