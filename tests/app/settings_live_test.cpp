// SPDX-License-Identifier: GPL-3.0-or-later
// Apply on the page "Settings" with a changed Record service or Audit group,
// in a running window: the record service rebinds and the audit trail opens
// on its new file, without a restart; a new setting that cannot be used
// leaves nothing served, and the window says why.

#include "app/servermain.h"
#include "app/settings_page.h"
#include "tests/support/app_support.h"
#include "tests/support/skype_desk.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tolvane {
namespace {

using testing::contentOf;
using testing::waitFor;

const std::string kRefused = "<connection refused>";

class SettingsLiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No keyring: a bus address where nothing listens.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir_.path()) + "/no-bus");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + "/config"));
    }

    void start(const QByteArray& userConfig) {
        testing::writeFile(dir_.path() + "/config/tolvane/tolvane.conf", userConfig);
        window_ = std::make_unique<TfrmServer>(desk_.settings());
        page_ = window_->findChild<SettingsPage*>(QStringLiteral("TabSheet3"));
        ASSERT_TRUE(page_);
        window_->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentWidget(page_);
        window_->show();
        ASSERT_NE(window_->recordPort(), 0);
    }

    // Types each value into its field and presses Apply.
    void apply(const std::vector<std::pair<const char*, QString>>& edits) {
        for (const auto& [id, text] : edits) {
            auto* edit = qobject_cast<QLineEdit*>(page_->control(QString::fromLatin1(id)));
            ASSERT_TRUE(edit) << id;
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, text);
        }
        ASSERT_TRUE(page_->applyButton()->isEnabled()) << page_->status().toStdString();
        QTest::mouseClick(page_->applyButton(), Qt::LeftButton);
        EXPECT_EQ(page_->status(), QStringLiteral("Applied.")) << page_->status().toStdString();
    }

    // What a client at `from` gets from `address`:`port`.
    static std::string fetch(std::uint16_t port, const char* address, const char* from = nullptr) {
        try {
            testing::Client client(port, address, from);
            return client.readAll();
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()).find("connect") == 0) return kRefused;
            throw;
        }
    }

    QString serviceLine() const { return window_->findChild<QLabel*>(QStringLiteral("Label12"))->text(); }

    QTemporaryDir dir_;
    testing::TempDataHome data_;
    testing::ErrorRecorder errors_;
    testing::SkypeDesk desk_;
    std::unique_ptr<TfrmServer> window_;
    SettingsPage* page_ = nullptr;
};

TEST_F(SettingsLiveTest, TheRecordServiceRebindsOnTheNewListenAndAllow) {
    start("[record]\nlisten = 127.0.0.1\n[audit]\nsyslog = off\n");
    const std::uint16_t old = window_->recordPort();
    const std::string record = fetch(old, "127.0.0.1");
    ASSERT_NE(record, kRefused);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(fetch(old, "127.0.0.2"), kRefused);

    // Served on the new address only, at once; the old socket is closed.
    apply({{"record.listen", "127.0.0.2"}});
    const std::uint16_t port = window_->recordPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(fetch(old, "127.0.0.1"), kRefused);
    EXPECT_EQ(fetch(port, "127.0.0.1"), kRefused);
    EXPECT_EQ(fetch(port, "127.0.0.2"), record);

    // A new allow list: a peer outside it is closed without the record.
    apply({{"record.allow", "127.0.0.3"}});
    EXPECT_EQ(fetch(window_->recordPort(), "127.0.0.2", "127.0.0.3"), record);
    EXPECT_EQ(fetch(window_->recordPort(), "127.0.0.2", "127.0.0.1"), "");
    EXPECT_NE(window_->windowTitle(), QStringLiteral("Tolvane (not serving the record)"));
    EXPECT_TRUE(errors_.boxes().empty()) << errors_.boxes()[0].text.toStdString();
}

TEST_F(SettingsLiveTest, TheAuditTrailGoesToTheNewFile) {
    const QString first = dir_.path() + "/first.log";
    const QString second = dir_.path() + "/second.log";
    start("[record]\nlisten = 127.0.0.1\n[audit]\nsyslog = off\nfile = " + first.toUtf8() + "\n");
    ASSERT_NE(fetch(window_->recordPort(), "127.0.0.1"), kRefused);
    ASSERT_TRUE(waitFor([&] { return contentOf(first).count("record_fetched") == 1; }))
        << contentOf(first).toStdString();

    apply({{"audit.file", second}});
    ASSERT_NE(fetch(window_->recordPort(), "127.0.0.1"), kRefused);
    ASSERT_NE(fetch(window_->recordPort(), "127.0.0.1"), kRefused);
    EXPECT_TRUE(waitFor([&] { return contentOf(second).count("record_fetched") == 2; }))
        << contentOf(second).toStdString();
    EXPECT_EQ(contentOf(first).count("record_fetched"), 1);
    EXPECT_TRUE(errors_.boxes().empty()) << errors_.boxes()[0].text.toStdString();
}

TEST_F(SettingsLiveTest, ANewSettingThatCannotBeUsedServesNothingUntilOneThatCan) {
    const struct {
        const char* field;
        QString bad;
        QString good;
        const char* reason;
    } cases[] = {
        // An address this machine does not have: nothing to bind.
        {"record.listen", "192.0.2.1", "127.0.0.1", "192.0.2.1"},
        // Not a regular file: nothing would be audited there.
        {"audit.file", dir_.path(), dir_.path() + "/audit.log", "Audit trail"},
    };
    start("[record]\nlisten = 127.0.0.1\n[audit]\nsyslog = off\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const std::size_t boxes = errors_.boxes().size();
        const std::uint16_t serving = window_->recordPort();
        ASSERT_NE(serving, 0);
        apply({{c.field, c.bad}});
        EXPECT_EQ(window_->recordPort(), 0);
        EXPECT_EQ(fetch(serving, "127.0.0.1"), kRefused);
        EXPECT_EQ(window_->windowTitle(), QStringLiteral("Tolvane (not serving the record)"));
        EXPECT_TRUE(serviceLine().startsWith(QLatin1String("The record is not served: ")))
            << serviceLine().toStdString();
        EXPECT_TRUE(serviceLine().contains(QLatin1String(c.reason))) << serviceLine().toStdString();
        ASSERT_EQ(errors_.boxes().size(), boxes + 1);
        EXPECT_TRUE(errors_.boxes().back().text.contains(QLatin1String(c.reason)))
            << errors_.boxes().back().text.toStdString();

        // A setting that works serves again.
        apply({{c.field, c.good}});
        ASSERT_NE(window_->recordPort(), 0);
        EXPECT_NE(fetch(window_->recordPort(), "127.0.0.1"), kRefused);
        EXPECT_NE(window_->windowTitle(), QStringLiteral("Tolvane (not serving the record)"));
        EXPECT_EQ(errors_.boxes().size(), boxes + 1);
    }
}

}  // namespace
}  // namespace tolvane
