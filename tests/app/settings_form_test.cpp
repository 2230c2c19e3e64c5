// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings page's logic without a window: file -> form -> file, checks
// beside the fields, locks, and the account line.

#include "app/settings_form.h"

#include "app/program_config.h"
#include "app/sip_account_fields.h"
#include "tools/skype-standin/sip_account.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tolvane {
namespace {

// Mixes comments, trailing spaces, a blank line, a boolean written "no" and a CRLF-ended line, so
// the tests can show that bytes no edit touches come back unchanged.
const QByteArray kUser =
    "# the operator's own notes\n"
    "[hl7]\n"
    "receiver = 10.0.0.9:2575   \n"
    "\n"
    "; keep TLS off until the hospital is ready\n"
    "tls = no\n"
    "[record]\n"
    "allow=127.0.0.1\r\n";

// The paths only label the parsed bytes: nothing is read from disk, so lock reasons and the
// account_file value in [phone] can be compared with these exact strings.
SettingsForm formOf(const QByteArray& user, const QByteArray& system = {}, const QByteArray& account = {}) {
    SettingsForm::Files files{config::ConfigFile::parse("/etc/tolvane/tolvane.conf", system),
                              config::ConfigFile::parse("/home/op/.config/tolvane/tolvane.conf", user), account,
                              "/home/op/.config/tolvane/sip-account", false};
    return SettingsForm(programKeyTable(), std::move(files));
}

TEST(SettingsForm, UntouchedGivesTheFileBackByteForByte) {
    SettingsForm form = formOf(kUser);
    EXPECT_FALSE(form.configChanged());
    EXPECT_EQ(form.editedConfig().content(), kUser);
    EXPECT_FALSE(form.editedAccountFile().has_value());
    EXPECT_TRUE(form.waitingForRestart().isEmpty());
    // Typing the same value again, or toggling a switch there and back, is no change.
    form.setText("hl7.receiver", "10.0.0.9:2575");
    form.setText("hl7.tls", "true");
    form.setText("hl7.tls", "false");
    EXPECT_EQ(form.editedConfig().content(), kUser);
}

TEST(SettingsForm, EachChangeTouchesOneLine) {
    struct Case {
        const char* id;
        const char* value;
        QByteArray expected;
    } cases[] = {
        {"hl7.receiver", "[fd00::9]:2575",
         "# the operator's own notes\n[hl7]\nreceiver = [fd00::9]:2575\n\n; keep TLS off until the hospital is "
         "ready\ntls = no\n[record]\nallow=127.0.0.1\r\n"},
        {"hl7.tls", "true",
         "# the operator's own notes\n[hl7]\nreceiver = 10.0.0.9:2575   \n\n; keep TLS off until the hospital is "
         "ready\ntls = true\n[record]\nallow=127.0.0.1\r\n"},
        {"record.allow", "",  // empty: back to the administrator's value or the default
         "# the operator's own notes\n[hl7]\nreceiver = 10.0.0.9:2575   \n\n; keep TLS off until the hospital is "
         "ready\ntls = no\n[record]\n"},
        {"record.port", "0",
         "# the operator's own notes\n[hl7]\nreceiver = 10.0.0.9:2575   \n\n; keep TLS off until the hospital is "
         "ready\ntls = no\n[record]\nallow=127.0.0.1\r\nport = 0\r\n"},
        {"audit.syslog", "false", kUser + "\n[audit]\nsyslog = false\n"},
    };
    // Traced through the cases: replacing a value drops the trailing spaces but keeps the spacing
    // around the "="; an empty value removes the whole line with its CRLF; a new key goes after
    // the section's last line with that line's CRLF ending; a key of a missing section adds the
    // section at the end.
    for (const Case& c : cases) {
        SettingsForm form = formOf(kUser);
        form.setText(c.id, c.value);
        EXPECT_TRUE(form.problem(c.id).isEmpty()) << c.id;
        EXPECT_TRUE(form.canApply()) << c.id;
        EXPECT_EQ(form.editedConfig().content().toStdString(), c.expected.toStdString()) << c.id;
        // Each single edit must leave exactly one entry in waitingForRestart.
        EXPECT_EQ(form.waitingForRestart().size(), 1) << c.id;
    }
}

TEST(SettingsForm, EachFieldIsCheckedAsTheFileIs) {
    struct Case {
        const char* id;
        const char* value;
        const char* problem;  // a part of it
    } cases[] = {
        {"hl7.receiver", "hospital", "HOST:PORT"},
        {"record.allow", "10.1.2.3/24", "host bits"},
        {"record.listen", "10.0.0.1,,10.0.0.2", "empty item"},
        {"record.port", "70000", "port"},
        {"hl7.ack_timeout", "forever", "duration"},
        {"audit.file", "audit.log", "absolute path"},
        {"hl7.sending_facility", "North\nSouth", "more than one line"},
        {"account.address", "alice@pbx.example.org", "sip:"},
        {"account.proxy", "edge.example.org", "SIP address"},
        {"account.auth_user", "a\"b", "quotes"},
    };
    // Each bad value must produce a problem on its own field containing the expected fragment, and
    // any such problem blocks Apply.
    for (const Case& c : cases) {
        SettingsForm form = formOf(kUser);
        form.setText(c.id, c.value);
        EXPECT_TRUE(form.problem(c.id).contains(QString::fromUtf8(c.problem)))
            << c.id << ": " << form.problem(c.id).toStdString();
        EXPECT_FALSE(form.canApply()) << c.id;
    }
}

TEST(SettingsForm, KeysThatGoTogetherAreCheckedByTheirPart) {
    SettingsForm form = formOf(kUser);
    // The field check alone passes; the missing certificate and key show up only as one group
    // problem, which clears once both paths are set.
    form.setText("record.tls_port", "2121");  // without certificate and key
    EXPECT_TRUE(form.problem("record.tls_port").isEmpty());
    ASSERT_EQ(form.groupProblems().size(), 1);
    EXPECT_TRUE(form.groupProblems().first().contains("tls_certificate"));
    EXPECT_FALSE(form.canApply());
    form.setText("record.tls_certificate", "/etc/tolvane/record-cert.pem");
    form.setText("record.tls_key", "/etc/tolvane/record-key.pem");
    EXPECT_TRUE(form.canApply());
}

TEST(SettingsForm, ALockedKeyIsShownWithItsReasonAndNeverWritten) {
    const QByteArray system =
        "[locked]\nkeys = record.allow, hl7.tls\n[record]\nallow = 10.1.0.0/16\n[hl7]\ntls = yes\n";
    // The system file's [locked] keys show the value in force, normalized ("yes" appears as
    // "true"). setText on them is ignored, and the user file comes back unchanged.
    SettingsForm form = formOf(kUser, system);
    EXPECT_TRUE(form.isLocked("record.allow"));
    EXPECT_EQ(form.text("record.allow"), "10.1.0.0/16");  // the value in force
    EXPECT_TRUE(form.lockReason("record.allow").contains("/etc/tolvane/tolvane.conf"));
    EXPECT_EQ(form.text("hl7.tls"), "true");
    form.setText("record.allow", "0.0.0.0/0");
    form.setText("hl7.tls", "false");
    EXPECT_EQ(form.text("record.allow"), "10.1.0.0/16");
    EXPECT_EQ(form.editedConfig().content(), kUser);
    EXPECT_FALSE(form.isLocked("hl7.receiver"));
    // Placeholders show where the value would come from if the field were empty: "administrator: "
    // for a system-file value, "default: " for the built-in one.
    EXPECT_EQ(formOf({}, "[hl7]\npriority = A\n").placeholder("hl7.priority"), "administrator: A");
    EXPECT_EQ(formOf({}).placeholder("record.port"), "default: 21");
}

TEST(SettingsForm, TheAccountLineRoundTripsThroughTheStandInsReader) {
    SettingsForm form = formOf({});
    form.setText("account.address", "sip:alice@pbx.example.org");
    form.setText("account.auth_user", "alice-auth");
    form.setText("account.proxy", "sip:edge.example.org:5061;transport=tls");
    form.setText("account.transport", "tls");
    form.setText("account.mediaenc", "srtp-mand");
    ASSERT_TRUE(form.canApply());
    // The account file's path goes into [phone], the file holds the line.
    EXPECT_EQ(form.editedConfig().content(), "[phone]\naccount_file = /home/op/.config/tolvane/sip-account\n");
    const auto file = form.editedAccountFile("pa;ss word");
    ASSERT_TRUE(file);
    const auto line = phone::AccountLineFromFile(file->toStdString());
    ASSERT_TRUE(line);
    const auto parsed = phone::ParseSipAccountLine(*line);
    ASSERT_TRUE(parsed.account) << parsed.error;
    EXPECT_EQ(parsed.account->address, "sip:alice@pbx.example.org");
    EXPECT_EQ(parsed.account->authUser, "alice-auth");
    EXPECT_EQ(parsed.account->outbound, "sip:edge.example.org:5061;transport=tls");
    EXPECT_EQ(parsed.account->transport, phone::SipTransport::Tls);
    EXPECT_EQ(parsed.account->mediaEncryption, phone::SipMediaEncryption::SrtpMandatory);
    EXPECT_EQ(parsed.account->password, "pa;ss word");
    // Without a password (it is in the keyring) the line carries none.
    EXPECT_FALSE(form.editedAccountFile()->contains("auth_pass"));

    // Read back, nothing changed: nothing to write.
    SettingsForm again = formOf(form.editedConfig().content(), {}, *form.editedAccountFile());
    EXPECT_EQ(again.text("account.proxy"), "sip:edge.example.org:5061;transport=tls");
    EXPECT_FALSE(again.accountChanged());
    EXPECT_FALSE(again.editedAccountFile().has_value());
}

// The account file's password (where no keyring runs) stays through edits
// that do not retype it; a password retyped goes where the page puts it,
// and one moved to the keyring leaves the line, which would override it.
TEST(SettingsForm, TheStoredPasswordStaysUntilItIsRetyped) {
    const QByteArray account = "<sip:alice@pbx.example.org>;auth_pass=\"old pass\"\n";
    const auto passwordOf = [](const std::optional<QByteArray>& file) -> std::optional<std::string> {
        if (!file) return std::nullopt;
        const auto parsed = phone::ParseSipAccountLine(phone::AccountLineFromFile(file->toStdString()).value_or(""));
        return parsed.account ? std::optional(parsed.account->password) : std::nullopt;
    };
    struct Case {
        const char* typed;   // the password field
        const char* onLine;  // what the page puts on the line (nothing: the keyring took it)
        const char* proxy;
        std::optional<std::string> written;  // nullopt: the file is not written
    };
    // Traced cases: nothing typed but the proxy changed keeps "old pass"; nothing typed and
    // nothing changed writes no file; "new" kept on the line gives "new"; "new" moved to the
    // keyring writes the line with an empty password, whether or not the proxy changed.
    for (const Case& c :
         {Case{"", "", "sip:edge.example.org", "old pass"}, Case{"", "", "", std::nullopt},
          Case{"new", "new", "", "new"}, Case{"new", "", "", ""}, Case{"new", "", "sip:edge.example.org", ""}}) {
        SettingsForm form = formOf({}, {}, account);
        form.setText("account.password", c.typed);
        form.setText("account.proxy", c.proxy);
        ASSERT_TRUE(form.canApply());
        EXPECT_EQ(passwordOf(form.editedAccountFile(c.onLine)), c.written)
            << "typed \"" << c.typed << "\", on the line \"" << c.onLine << "\", proxy \"" << c.proxy << '"';
    }
}

TEST(SettingsForm, AnOperatorsFileThatCannotBeReadIsNeverReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tolvane.conf");
    // The operator's path is a link whose target does not exist, so reading it fails; Apply must
    // then stay refused, with a group problem saying so, instead of writing a fresh file over the
    // link.
    ASSERT_TRUE(QFile::link(dir.filePath("gone.conf"), path));  // a link to nothing
    SettingsForm form(programKeyTable(), {config::ConfigFile(), config::ConfigFile::read(path), {}, {}, false});
    form.setText("hl7.receiver", "127.0.0.1:2575");
    EXPECT_FALSE(form.canApply());
    ASSERT_FALSE(form.groupProblems().isEmpty());
    EXPECT_TRUE(form.groupProblems().first().contains("link to nothing"));
}

TEST(SettingsForm, AnAccountNeedsItsAddress) {
    SettingsForm form = formOf({});
    // Setting a transport alone begins an account, and an account without an address is a problem
    // that blocks Apply.
    form.setText("account.transport", "tcp");
    EXPECT_FALSE(form.problem("account.address").isEmpty());
    EXPECT_FALSE(form.canApply());
}

}  // namespace
}  // namespace tolvane
