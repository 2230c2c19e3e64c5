// SPDX-License-Identifier: GPL-3.0-or-later
// Set up in the window from nothing: the operator types the phone account
// and the hospital's receiver into the page "Settings" and presses Apply.
// The password goes to a real keyring (gnome-keyring-daemon), the phone
// the window starts takes it from there and registers with a real
// Kamailio, and "Send referral" reaches a real MLLP receiver. No file is
// written by hand.
#include "app/servermain.h"
#include "app/settings_page.h"
#include "tests/support/app_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/kamailio_process.h"
#include "tests/support/keyring_daemon.h"
#include "tests/support/receiver_process.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using tolvane::testing::waitFor;

// A self-signed pair for Kamailio's TLS port, which this test does not use.
bool makeCertificate(const QTemporaryDir& dir) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                   "-subj", "/CN=localhost", "-keyout", dir.filePath("key.pem"), "-out", dir.filePath("cert.pem")});
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0;
}

void type(QWidget& page, const char* id, const QString& text) {
    auto* edit = page.findChild<QLineEdit*>(QString::fromLatin1(id));
    ASSERT_TRUE(edit) << id;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

TEST(SettingsRoad, FromNothingToARegisteredLineAndAReferralSent) {
    if (!tolvane::testing::KeyringDaemon::Installed()) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
    tolvane::testing::TempDataHome data;
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    tolvane::testing::KeyringDaemon keyring;
    ASSERT_TRUE(keyring.Start());
    QTemporaryDir certificates;
    ASSERT_TRUE(makeCertificate(certificates));
    tolvane::testing::KamailioProcess kamailio;
    ASSERT_TRUE(kamailio.Start(certificates.filePath("cert.pem"), certificates.filePath("key.pem"))) << kamailio.Log();
    tolvane::testing::ReceiverProcess receiver;
    ASSERT_NE(receiver.port(), 0);

    tolvane::testing::ErrorRecorder recorder;
    tolvane::ServerSettings settings;
    settings.port = 0;
    settings.phoneDirectory = QFileInfo(QStringLiteral(TOLVANE_SKYPE_STANDIN)).absolutePath();
    tolvane::TfrmServer w(settings);
    w.show();
    const auto text = [&](const char* label) { return w.findChild<QLabel*>(QString::fromLatin1(label))->text(); };
    ASSERT_EQ(w.phone(), nullptr);

    auto* page = w.findChild<tolvane::SettingsPage*>(QStringLiteral("TabSheet3"));
    ASSERT_TRUE(page);
    const QString registrar = QStringLiteral("127.0.0.1:%1").arg(kamailio.Port());
    type(*page, "account.address", QStringLiteral("sip:alice@%1").arg(registrar));
    type(*page, "account.password", QStringLiteral("alicepw"));
    type(*page, "phone.domain", registrar);
    type(*page, "hl7.receiver", QStringLiteral("127.0.0.1:%1").arg(receiver.port()));
    ASSERT_TRUE(page->applyButton()->isEnabled()) << page->status().toStdString();
    QTest::mouseClick(page->applyButton(), Qt::LeftButton);
    EXPECT_TRUE(page->keyringNote().isEmpty()) << page->keyringNote().toStdString();
    EXPECT_EQ(page->status(), QStringLiteral("Applied.")) << page->status().toStdString();

    // The phone started from what Apply wrote, and registered.
    ASSERT_TRUE(waitFor([&] { return w.phone() && w.phone()->processId() > 0; }, 10s));
    ASSERT_TRUE(waitFor(
        [&] {
            if (text("Label8").startsWith(QLatin1String("Attached"))) return true;
            w.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
            return waitFor([&] { return text("Label8").startsWith(QLatin1String("Attached")); }, 2s);
        },
        30s))
        << text("Label8").toStdString();
    EXPECT_TRUE(waitFor(
        // A machine without a sound device says so after the line's state.
        [&] { return text("Label10").startsWith(QStringLiteral("Line: registered with the telephone provider.")); },
        30s))
        << text("Label10").toStdString() << kamailio.Log();

    // The account file holds no password: it is in the keyring.
    QFile account(config.path() + QStringLiteral("/tolvane/sip-account"));
    ASSERT_TRUE(account.open(QIODevice::ReadOnly));
    EXPECT_FALSE(account.readAll().contains("alicepw"));

    // The example patient, sent to the receiver Apply named.
    w.findChild<QPushButton*>(QStringLiteral("Button4"))->click();
    auto* send = w.findChild<QPushButton*>(QStringLiteral("Button6"));
    ASSERT_TRUE(waitFor([&] { return send->isEnabled(); }, 5s)) << send->toolTip().toStdString();
    send->click();
    EXPECT_TRUE(waitFor([&] { return receiver.messages().size() == 1; }, 30s));
    EXPECT_TRUE(recorder.boxes().empty()) << recorder.boxes()[0].text.toStdString();
}

}  // namespace
