// SPDX-License-Identifier: GPL-3.0-or-later
// The page "Settings" as the operator meets it: typed into from the
// keyboard, Apply, and what lands in the files; locked keys, errors beside
// the fields, labels and Tab in reading order, no keyring.

#include "app/settings_page.h"

#include "tests/support/app_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No keyring: a bus address where nothing listens.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir_.path()) + "/no-bus");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + "/config"));
    }
    void writeFile(const QString& path, const QByteArray& content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    SettingsPage::Paths paths() {
        return {dir_.path() + "/system.conf", dir_.path() + "/config/tolvane/tolvane.conf",
                dir_.path() + "/config/tolvane/sip-account"};
    }
    template <class T>
    T* control(SettingsPage& page, const char* id) {
        auto* c = qobject_cast<T*>(page.control(QString::fromLatin1(id)));
        EXPECT_TRUE(c) << id;
        return c;
    }
    void type(SettingsPage& page, const char* id, const QString& text) {
        auto* edit = control<QLineEdit>(page, id);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    QTemporaryDir dir_;
    testing::ErrorRecorder errors_;
};

TEST_F(SettingsPageTest, TypedSettingsLandInTheOperatorsFilesOnApply) {
    writeFile(paths().system, "[locked]\nkeys = record.allow\n[record]\nallow = 127.0.0.1\n");
    SettingsPage page(paths());
    page.show();

    // The locked key: read-only, with the reason.
    auto* allow = control<QLineEdit>(page, "record.allow");
    EXPECT_FALSE(allow->isEnabled());
    EXPECT_EQ(allow->text(), "127.0.0.1");
    EXPECT_TRUE(allow->accessibleDescription().contains("locked by the administrator"));

    // A bad value: the error beside the field, Apply off.
    type(page, "hl7.receiver", "hospital");
    auto* error = page.findChild<QLabel*>("hl7.receiver.error");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->text().contains("HOST:PORT"));
    EXPECT_FALSE(page.applyButton()->isEnabled());

    type(page, "hl7.receiver", "127.0.0.1:2575");
    EXPECT_TRUE(error->text().isEmpty());
    control<QCheckBox>(page, "hl7.tls")->click();
    type(page, "account.address", "sip:alice@127.0.0.1:5060");
    control<QComboBox>(page, "account.transport")->setCurrentIndex(2);  // tcp
    control<QCheckBox>(page, "autostart")->click();
    ASSERT_TRUE(page.applyButton()->isEnabled());
    QTest::mouseClick(page.applyButton(), Qt::LeftButton);

    EXPECT_EQ(read(paths().user), "[hl7]\nreceiver = 127.0.0.1:2575\ntls = true\n\n[phone]\naccount_file = " +
                                      QFile::encodeName(paths().defaultAccount) + "\n");
    const QByteArray account = read(paths().defaultAccount);
    EXPECT_TRUE(account.contains("<sip:alice@127.0.0.1:5060>;transport=tcp\n")) << account.toStdString();
    EXPECT_EQ(QFile::permissions(paths().defaultAccount) & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(QFile::exists(dir_.path() + "/config/autostart/org.tolvane.Tolvane.desktop"));
    EXPECT_TRUE(page.status().contains("next start")) << page.status().toStdString();
    EXPECT_TRUE(page.status().contains("Hospital: Receiver")) << page.status().toStdString();

    // Applying again with nothing changed leaves the file as it is.
    const QByteArray before = read(paths().user);
    QTest::mouseClick(page.applyButton(), Qt::LeftButton);
    EXPECT_EQ(read(paths().user), before);
    control<QCheckBox>(page, "autostart")->click();
    QTest::mouseClick(page.applyButton(), Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(dir_.path() + "/config/autostart/org.tolvane.Tolvane.desktop"));
}

TEST_F(SettingsPageTest, WithoutAKeyringThePasswordGoesNowhereUntilTheOperatorChoosesTheFile) {
    SettingsPage page(paths());
    page.show();
    type(page, "account.address", "sip:alice@127.0.0.1");
    type(page, "account.password", "s3cret");
    QTest::mouseClick(page.applyButton(), Qt::LeftButton);
    EXPECT_FALSE(page.keyringNote().isEmpty());
    EXPECT_FALSE(QFile::exists(paths().defaultAccount));
    EXPECT_FALSE(QFile::exists(paths().user));

    auto* inFile = control<QCheckBox>(page, "account.password_in_file");
    EXPECT_TRUE(inFile->isVisible());
    inFile->click();
    QTest::mouseClick(page.applyButton(), Qt::LeftButton);
    EXPECT_TRUE(read(paths().defaultAccount).contains(";auth_pass=s3cret"));
    EXPECT_EQ(QFile::permissions(paths().defaultAccount) & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_FALSE(read(paths().user).contains("s3cret"));
    EXPECT_TRUE(control<QLineEdit>(page, "account.password")->text().isEmpty());
}

TEST_F(SettingsPageTest, EveryFieldHasALabelAndANameAndTabFollowsReadingOrder) {
    SettingsPage page(paths());
    page.show();
    QStringList expected;
    for (const SettingsSection& s : settingsSections())
        for (const SettingsField& f : s.fields) {
            expected << f.id;
            QWidget* c = page.control(f.id);
            ASSERT_TRUE(c) << f.id.toStdString();
            EXPECT_EQ(c->accessibleName(), f.label) << f.id.toStdString();
            const bool labelled = qobject_cast<QCheckBox*>(c) ? qobject_cast<QCheckBox*>(c)->text() == f.label : [&] {
                for (QLabel* l : page.findChildren<QLabel*>())
                    if (l->buddy() == c) return true;
                return false;
            }();
            EXPECT_TRUE(labelled) << f.id.toStdString();
        }
    QStringList order;
    QWidget* start = page.control(expected.first());
    QWidget* at = start;
    do {
        if (expected.contains(at->objectName()) && (at->focusPolicy() & Qt::TabFocus)) order << at->objectName();
        at = at->nextInFocusChain();
    } while (at != start);
    EXPECT_EQ(order.join(u' ').toStdString(), expected.join(u' ').toStdString());
}

}  // namespace
}  // namespace tolvane
