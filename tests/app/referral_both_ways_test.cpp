// SPDX-License-Identifier: GPL-3.0-or-later
// "Send referral" with both an HL7 receiver and a FHIR server configured:
// one click reaches both under the same control id, the status line shows
// each way, and the audit trail names each; a referral one way cannot store
// is queued neither way.
#include "app/servermain.h"
#include "tests/support/app_support.h"
#include "tests/support/fhir_peer.h"
#include "tests/support/fixtures.h"
#include "tests/support/receiver_process.h"
#include "tests/support/skype_desk.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using tolvane::testing::contentOf;
using tolvane::testing::waitFor;

// A data home, a configuration home with tolvane.conf naming both ways
// (the audit trail in its file only), and the HL7 receiver.
class ReferralBothWays : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit());
        ASSERT_NE(receiver.port(), 0);
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", previous_); }
    void writeConfig(const QByteArray& baseUrl, const QByteArray& moreHl7 = {}, const QByteArray& moreFhir = {}) {
        QDir().mkpath(configHome_.filePath(QStringLiteral("tolvane")));
        QFile conf(configHome_.filePath(QStringLiteral("tolvane/tolvane.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[hl7]\nreceiver=127.0.0.1:" + QByteArray::number(receiver.port()) + "\n" + moreHl7 +
                   "[audit]\nsyslog = false\n[fhir]\nbase_url=" + baseUrl + "\nallow_plain_http=true\n" + moreFhir);
    }

    tolvane::testing::TempDataHome data;
    tolvane::testing::ErrorRecorder recorder;
    tolvane::testing::ReceiverProcess receiver;

private:
    QTemporaryDir configHome_;
    QByteArray previous_;
};

TEST_F(ReferralBothWays, OneClickReachesTheHl7ReceiverAndTheFhirServerUnderOneControlId) {
    tolvane::testing::FhirPeer peer;
    ASSERT_NE(peer.port(), 0);
    writeConfig(peer.baseUrl().toUtf8(), "patient_id_authority=2.16.158.1\n", "organization=ER-1\n");
    {
        tolvane::testing::SkypeDesk desk;
        tolvane::TfrmServer w(desk.settings());
        auto* button = w.findChild<QPushButton*>(QStringLiteral("Button6"));
        auto* status = w.findChild<QLabel*>(QStringLiteral("Label9"));
        EXPECT_FALSE(button->isEnabled());                              // no patient entered yet
        w.findChild<QPushButton*>(QStringLiteral("Button4"))->click();  // the example patient
        ASSERT_TRUE(button->isEnabled());
        EXPECT_TRUE(button->toolTip().contains(peer.baseUrl()));
        button->click();
        ASSERT_TRUE(receiver.waitForMessages(1));
        const QString id = receiver.field(0, QStringLiteral("MSH.10"));
        const QString both =
            QStringLiteral("HL7: acknowledged, control id %1 | FHIR: acknowledged, control id %1").arg(id);
        EXPECT_TRUE(waitFor([&] { return status->text() == both; })) << status->text().toStdString();
        const QJsonArray requests = peer.search(QStringLiteral("ServiceRequest?identifier=") + id);
        ASSERT_EQ(requests.size(), 1);
        const QJsonArray patients =
            peer.search(QStringLiteral("Patient?identifier=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("urn:oid:2.16.158.1|M123456789"))));
        EXPECT_EQ(patients.size(), 1);
        const QByteArray audit = contentOf(data.path() + QStringLiteral("/tolvane/audit.log"));
        EXPECT_TRUE(audit.contains("\"receiver\":\"" + peer.baseUrl().toUtf8() + '"')) << audit.toStdString();
        EXPECT_TRUE(recorder.boxes().empty());
    }
}

TEST_F(ReferralBothWays, AReferralTheFhirOutboxCannotStoreIsNotQueuedAsHl7Either) {
    writeConfig("http://127.0.0.1:9/fhir");
    // A file where the FHIR outbox's folder must go: no Bundle can be stored.
    QDir().mkpath(data.path() + QStringLiteral("/tolvane"));
    QFile blocker(data.path() + QStringLiteral("/tolvane/fhir"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        tolvane::testing::SkypeDesk desk;
        tolvane::TfrmServer w(desk.settings());
        auto* status = w.findChild<QLabel*>(QStringLiteral("Label9"));
        w.findChild<QPushButton*>(QStringLiteral("Button4"))->click();  // the example patient
        w.findChild<QPushButton*>(QStringLiteral("Button6"))->click();
        EXPECT_TRUE(status->text().startsWith(QStringLiteral("cannot store the referral")))
            << status->text().toStdString();
        // Taken back before anything could send it: the operator, told it
        // failed, may send it again without the hospital getting it twice.
        const QDir hl7Outbox(data.path() + QStringLiteral("/tolvane/outbox"));
        EXPECT_TRUE(hl7Outbox.entryList({QStringLiteral("*.er7")}, QDir::Files).isEmpty());
        tolvane::testing::ProcessUntil([&] { return !receiver.messages().empty(); }, 1000);
        EXPECT_TRUE(receiver.messages().empty());
        EXPECT_FALSE(contentOf(data.path() + QStringLiteral("/tolvane/audit.log")).contains("referral_queued"));
    }
}

}  // namespace
