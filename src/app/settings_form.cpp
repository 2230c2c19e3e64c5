// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings_form.h"

#include "app/audit_setup.h"
#include "common/error.h"
#include "hl7/hl7_config.h"
#include "record/record_settings.h"

#include <QSet>

namespace tolvane {

namespace {

// Both build a field with no choices; the id keeps the "GROUP.KEY", "account.FIELD" or "autostart"
// form that the helpers below take apart.
SettingsField text(const char* id, const char* label) { return {id, label, FieldKind::Text, {}}; }
SettingsField flag(const char* id, const char* label) { return {id, label, FieldKind::Flag, {}}; }

const QString kAccount = QStringLiteral("account.");

// "autostart" has no dot, so it is neither an account field nor a config key; the form handles it
// on its own.
bool isAccount(const QString& id) { return id.startsWith(kAccount); }
bool isConfig(const QString& id) { return id.contains(u'.') && !isAccount(id); }
// For "record.tls_port" these give group "record" and key "tls_port"; keyOf takes everything after
// the first dot.
QString groupOf(const QString& id) { return id.section(u'.', 0, 0); }
QString keyOf(const QString& id) { return id.section(u'.', 1); }

}  // namespace

// Built once, on the first call, and returned by reference, so the pointers from settingsField
// stay valid for the rest of the program. Titles and labels hold the English source that
// QT_TRANSLATE_NOOP marks; shown() translates them only for display. Each Choice list starts with
// "" for "not set".
const std::vector<SettingsSection>& settingsSections() {
    static const std::vector<SettingsSection> sections{
        {QString::fromUtf8(QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Phone")),
         {text("account.address", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "SIP address")),
          text("account.auth_user", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Authentication user")),
          {QStringLiteral("account.password"),
           QString::fromUtf8(QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Password")),
           FieldKind::Secret,
           {}},
          text("account.proxy", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Provider or outbound proxy")),
          {QStringLiteral("account.transport"),
           QString::fromUtf8(QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Transport")),
           FieldKind::Choice,
           {"", "udp", "tcp", "tls"}},
          {QStringLiteral("account.mediaenc"),
           QString::fromUtf8(QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Media encryption")),
           FieldKind::Choice,
           {"", "srtp", "srtp-mand", "dtls_srtp"}},
          text("phone.domain", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "SIP domain")),
          flag("phone.require_encryption", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Encryption required")),
          text("phone.ca_file", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "CA file")),
          flag("phone.start", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Start the phone with Tolvane"))}},
        {QString::fromUtf8(QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Record service")),
         {text("record.listen", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Listen on")),
          text("record.allow", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Allow")),
          text("record.port", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Plain port (0: off)")),
          text("record.tls_port", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "TLS port")),
          text("record.tls_certificate", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Certificate")),
          text("record.tls_key", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Key")),
          text("record.tls_client_ca", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Client CA"))}},
        {QString::fromUtf8(QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Hospital")),
         {text("hl7.receiver", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Receiver (HOST:PORT)")),
          flag("hl7.tls", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "TLS")),
          text("hl7.ca_file", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "CA file")),
          text("hl7.client_certificate", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Client certificate")),
          text("hl7.client_key", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Client key")),
          text("hl7.patient_id_authority", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Assigning authority")),
          text("hl7.sending_facility", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Facility")),
          text("hl7.priority", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Priority")),
          text("hl7.ack_timeout", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "ACK timeout"))}},
        {QString::fromUtf8(QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Audit")),
         {text("audit.file", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Audit file")),
          flag("audit.syslog", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Also to the system log"))}},
        {QString::fromUtf8(QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Login")),
         {flag("autostart", QT_TRANSLATE_NOOP("tolvane::SettingsForm", "Start Tolvane at login"))}},
    };
    return sections;
}

// A linear search over every section; an id that no section holds gives nullptr.
const SettingsField* settingsField(const QString& id) {
    for (const SettingsSection& s : settingsSections())
        for (const SettingsField& f : s.fields)
            if (f.id == id) return &f;
    return nullptr;
}

// before_ merges the administrator's file, the operator's file and the defaults as the program
// reads them; account_ is parsed from the account file's bytes.
SettingsForm::SettingsForm(config::KeyTable table, Files files)
    : table_(std::move(table)),
      files_(std::move(files)),
      before_(config::Configuration::fromFiles(table_, files_.system, files_.user)),
      account_(readAccountFile(files_.accountFile)) {
    // Kept so that groupProblems reports only what the edits add, and a fault already in the files
    // does not block Apply.
    problemsBefore_ = partProblems(before_);
    const SipAccountFields& a = account_.fields;
    // The password always starts empty: the form never shows the stored one, so it counts as
    // changed only once something is typed.
    initial_ = {{"account.address", a.address},
                {"account.auth_user", a.authUser},
                {"account.password", QString()},
                {"account.proxy", a.proxy},
                {"account.transport", a.transport},
                {"account.mediaenc", a.mediaEncryption},
                {"autostart", files_.autostart ? "true" : "false"}};
    for (const SettingsSection& s : settingsSections())
        for (const SettingsField& f : s.fields) {
            if (!isConfig(f.id)) continue;
            const QString g = groupOf(f.id), k = keyOf(f.id);
            // Every config field must have an entry in the key table, or the form cannot be built
            // at all; problem() depends on this when it dereferences the table entry.
            if (!table_.find(g, k)) throw Error(("the Settings page shows an unknown key " + f.id).toStdString());
            // Switches and locked keys show the value in force. Other text fields show only the
            // operator's own value, so a key missing from the user file stays empty and the
            // placeholder shows the administrator's value or the default.
            if (f.kind == FieldKind::Flag || before_.isLocked(g, k))
                initial_[f.id] =
                    f.kind == FieldKind::Flag ? (before_.flag(g, k) ? "true" : "false") : before_.text(g, k);
            else
                initial_[f.id] = files_.user.find(g, k) ? files_.user.find(g, k)->value : QString();
        }
    // current_ starts equal to initial_, so changed() is false for every field until an edit.
    current_ = initial_;
}

QString SettingsForm::text(const QString& id) const {
    const auto it = current_.find(id);
    return it == current_.end() ? QString() : it->second;
}

// Ids the form does not hold, and locked keys, are ignored. The text is trimmed, so " 21 " is
// stored as "21".
void SettingsForm::setText(const QString& id, const QString& text) {
    if (!current_.count(id) || isLocked(id)) return;
    current_[id] = text.trimmed();
}

QString SettingsForm::placeholder(const QString& id) const {
    if (!isConfig(id)) return {};
    // The value is read with an empty user file, so it comes only from the administrator's file or
    // the default, the two things an empty field falls back to.
    const config::Value v = configurationWith(config::ConfigFile()).value(groupOf(id), keyOf(id));
    if (v.origin == config::Origin::System) return tr("administrator: %1").arg(v.text);
    return v.text.isEmpty() ? QString() : tr("default: %1").arg(v.text);
}

bool SettingsForm::isLocked(const QString& id) const {
    // Only config keys can be locked; account fields and "autostart" never are.
    return isConfig(id) && before_.isLocked(groupOf(id), keyOf(id));
}

QString SettingsForm::lockReason(const QString& id) const {
    return isLocked(id) ? tr("locked by the administrator in %1").arg(files_.system.path()) : QString();
}

QString SettingsForm::problem(const QString& id) const {
    const QString value = text(id);
    if (isAccount(id)) {
        // The address becomes required as soon as any other account field differs from an empty
        // set, or a password has been typed.
        if (id == u"account.address" && value.isEmpty() &&
            (accountFields() != SipAccountFields() || !text("account.password").isEmpty()))
            return tr("needed for the account");
        return accountFieldProblem(keyOf(id), value);
    }
    // An empty field falls back and a locked one cannot be edited, so neither gets a problem;
    // everything else is checked against its key's table entry.
    if (!isConfig(id) || value.isEmpty() || isLocked(id)) return {};
    return config::KeyTable::problemWith(*table_.find(groupOf(id), keyOf(id)), value);
}

config::Configuration SettingsForm::configurationWith(const config::ConfigFile& user) const {
    return config::Configuration::fromFiles(table_, files_.system, user);
}

// Runs each part's reader (record, hl7, audit) only for its check, and keeps the message of any
// Error it throws. One failing part does not stop the other checks.
QStringList SettingsForm::partProblems(const config::Configuration& c) const {
    QStringList problems;
    const auto check = [&](auto read) {
        try {
            read();
        } catch (const Error& e) {
            problems << QString::fromStdString(e.what());
        }
    };
    check([&] { recordSettingsFrom(c); });
    check([&] { hl7::hl7ConfigFrom(c); });
    check([&] { auditSettingsFrom(c); });
    return problems;
}

QStringList SettingsForm::groupProblems() const {
    QStringList added;
    // A file that cannot be read would be replaced by the page's edits alone.
    for (const config::Problem& p : files_.user.problems())
        if (p.line == 0) added << tr("%1; nothing is written to it").arg(p.text());
    // Messages are compared as strings, so only a problem that was not already present before the
    // edits is reported.
    for (const QString& p : partProblems(configurationWith(editedConfig())))
        if (!problemsBefore_.contains(p)) added << p;
    return added;
}

bool SettingsForm::canApply() const {
    for (const auto& [id, value] : current_)
        if (!problem(id).isEmpty()) return false;
    return groupProblems().isEmpty();
}

// initial_.at would throw for an unknown id; every id in settingsSections has an entry, so the
// loops below are covered.
bool SettingsForm::changed(const QString& id) const { return text(id) != initial_.at(id); }

// Starts from the user file as it was read, so untouched keys and lines come back unchanged. An
// emptied field removes its key so the fallback applies again; any other change sets the key.
config::ConfigFile SettingsForm::editedConfig() const {
    config::ConfigFile file = files_.user;
    for (const auto& [id, value] : current_) {
        if (!isConfig(id) || !changed(id) || isLocked(id)) continue;
        if (value.isEmpty())
            file.remove(groupOf(id), keyOf(id));
        else
            file.set(groupOf(id), keyOf(id), value);
    }
    const QString accountFile = QStringLiteral("account_file");
    // When the account changes and [phone] account_file is neither set nor locked, the default
    // path is written into the key explicitly; accountFilePath would use that same path anyway.
    if (accountChanged() && before_.text("phone", accountFile).isEmpty() && !before_.isLocked("phone", accountFile))
        file.set(QStringLiteral("phone"), accountFile, files_.defaultAccountPath);
    return file;
}

// The byte comparison means Apply writes tolvane.conf only when an edit actually alters its
// content.
bool SettingsForm::configChanged() const { return editedConfig().content() != files_.user.content(); }

SipAccountFields SettingsForm::accountFields() const {
    SipAccountFields f;
    f.address = text("account.address");
    f.authUser = text("account.auth_user");
    f.proxy = text("account.proxy");
    f.transport = text("account.transport");
    f.mediaEncryption = text("account.mediaenc");
    // registerSeconds has no field on the page, so it is carried over from the file and can never
    // count as a change.
    f.registerSeconds = account_.fields.registerSeconds;
    return f;
}

bool SettingsForm::accountChanged() const { return accountFields() != account_.fields; }

QString SettingsForm::accountFilePath() const {
    // This reads before_, so the path is the one in force when the form was built, not one taken
    // from the edits.
    const QString set = before_.text("phone", "account_file");
    return set.isEmpty() ? files_.defaultAccountPath : set;
}

std::optional<QByteArray> SettingsForm::editedAccountFile(const QString& password) const {
    // A password typed and not put on the line went to the keyring: an old
    // one on the line would override it. One not typed stays where it is.
    const bool retyped = !text("account.password").isEmpty();
    // Three cases. A `password` argument goes on the line. A typed password with no argument went
    // to the keyring, so the line is emptied. With nothing typed, the file's own password is kept.
    const QString onLine = !password.isEmpty() ? password : retyped ? QString() : account_.password;
    // nullopt when neither the fields nor the line's password would differ, so an untouched
    // account file is never rewritten.
    if (!accountChanged() && onLine == account_.password) return std::nullopt;
    return composeAccountFile(accountFields(), onLine);
}

QString SettingsForm::shown(const QString& tableText) { return tr(tableText.toUtf8().constData()); }

bool SettingsForm::autostartChanged() const { return changed(QStringLiteral("autostart")); }

QStringList SettingsForm::waitingForRestart(const QStringList& appliedLive) const {
    QStringList labels;
    // "autostart" is applied by Apply itself and the password is not listed. Sections are matched
    // by their English title, for example "Record service: Plain port (0: off)".
    for (const SettingsSection& s : settingsSections())
        for (const SettingsField& f : s.fields)
            if (f.id != u"autostart" && f.kind != FieldKind::Secret && changed(f.id) && !appliedLive.contains(s.title))
                labels << tr("%1: %2").arg(shown(s.title), shown(f.label));
    return labels;
}

QStringList SettingsForm::changedSections() const {
    QStringList titles;
    for (const SettingsSection& s : settingsSections())
        for (const SettingsField& f : s.fields)
            if (changed(f.id) && !titles.contains(s.title)) titles << s.title;
    return titles;
}

}  // namespace tolvane
