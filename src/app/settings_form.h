// SPDX-License-Identifier: GPL-3.0-or-later
// What the page "Settings" shows and writes, without widgets: its sections
// and fields, each field's text, the check of each field by the same code as
// the file (the key's table entry and the part's own checks of keys that go
// together), the keys the administrator locked, and the operator's
// tolvane.conf and account file as Apply writes them.
//
// A text field holds the operator's own value; empty means the
// administrator's value or the default, which the field shows greyed. A
// switch holds the value in force. Only what the operator changed is
// written: an untouched form gives the file back byte for byte, and each
// change touches one line.
#pragma once

#include "app/sip_account_fields.h"
#include "config/configuration.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace tolvane {

enum class FieldKind { Text, Flag, Choice, Secret };

struct SettingsField {
    QString id;  // GROUP.KEY of tolvane.conf, "account.FIELD" of the account line, or "autostart"
    QString label;
    FieldKind kind = FieldKind::Text;
    QStringList choices;  // Choice: the values, the first one empty (not set)
};

struct SettingsSection {
    QString title;
    std::vector<SettingsField> fields;
};

// Phone, Record service, Hospital, Audit, then the login switch, in reading
// order.
const std::vector<SettingsSection>& settingsSections();
const SettingsField* settingsField(const QString& id);

class SettingsForm {
    Q_DECLARE_TR_FUNCTIONS(tolvane::SettingsForm)

public:
    // A section title or field label of settingsSections() as the operator
    // reads it: the table holds the English source.
    static QString shown(const QString& tableText);
    struct Files {
        config::ConfigFile system;
        config::ConfigFile user;
        QByteArray accountFile;  // empty: none yet
        // Where the account goes when [phone] account_file is not set.
        QString defaultAccountPath;
        bool autostart = false;
    };
    SettingsForm(config::KeyTable table, Files files);

    QString text(const QString& id) const;
    void setText(const QString& id, const QString& text);
    // What an empty text field stands for: "default: 21", "administrator: ...".
    QString placeholder(const QString& id) const;
    bool isLocked(const QString& id) const;
    QString lockReason(const QString& id) const;
    // What is wrong with the field's text, in a few words; empty when good.
    QString problem(const QString& id) const;
    // What the parts' own checks find in the edited configuration, beyond
    // what the files had before.
    QStringList groupProblems() const;
    bool canApply() const;

    // The operator's tolvane.conf with the changes.
    config::ConfigFile editedConfig() const;
    // Both files as they would be after Apply, read as the program reads them.
    config::Configuration editedConfiguration() const { return configurationWith(editedConfig()); }
    bool configChanged() const;
    // The account file with the changes, and `password` on the line when
    // the keyring cannot hold the one typed; a password not retyped stays
    // as it was. nullopt when the file would not change.
    std::optional<QByteArray> editedAccountFile(const QString& password = {}) const;
    bool accountChanged() const;
    // [phone] account_file in force, else the default path.
    QString accountFilePath() const;
    bool autostart() const { return text(QStringLiteral("autostart")) == u"true"; }
    bool autostartChanged() const;
    // The labels of the changed settings that take effect at the next start:
    // all but those of the sections in `appliedLive`.
    QStringList waitingForRestart(const QStringList& appliedLive = {}) const;
    // The titles of the sections with a change, the password included.
    QStringList changedSections() const;

private:
    config::Configuration configurationWith(const config::ConfigFile& user) const;
    QStringList partProblems(const config::Configuration& configuration) const;
    bool changed(const QString& id) const;
    SipAccountFields accountFields() const;

    config::KeyTable table_;
    Files files_;
    config::Configuration before_;
    ReadAccount account_;
    QStringList problemsBefore_;
    std::map<QString, QString> initial_;
    std::map<QString, QString> current_;
};

}  // namespace tolvane
