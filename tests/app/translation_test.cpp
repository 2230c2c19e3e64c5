// SPDX-License-Identifier: GPL-3.0-or-later
// The window in the operator's language. The user's region is Taiwan
// (zh_TW.UTF-8, set in main() below before the application object reads
// it); each test chooses the language as the program does, from the
// environment, and installs the built-in translations. Each test runs in a
// process of its own (ctest), so one test's translators never reach another.
#include "app/program_config.h"
#include "app/servermain.h"
#include "app/settings_form.h"
#include "app/skype_status.h"
#include "app/translations.h"
#include "hl7/send_status.h"
#include "record/referral_record.h"
#include "tests/support/app_support.h"
#include "tests/support/skype_desk.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace tolvane {
namespace {}  // namespace
constexpr const char* kRegion = "zh_TW.UTF-8";
namespace {

// The language the program would choose with LANG set to `lang`, installed.
UiLanguage startIn(const char* lang) {
    setenv("LANG", lang, 1);
    const UiLanguage language = programLanguage(config::Configuration(programKeyTable()));
    return installTranslations(language);
}

struct Caption {
    const char* object;
    const char* english;
    const char* chinese;
};

// Captions of both pages of the stored layout, and the Settings page's tab.
const Caption kCaptions[] = {
    {"Label1", "Patient Name", "病患姓名"},
    {"Label2", "Gender", "性別"},
    {"Label3", "ID", "病歷號"},
    {"Label4", "Phone Number", "電話號碼"},
    {"Label5", "Observation Value", "觀察值"},
    {"Label6", "Drug Allergy Description", "藥物過敏說明"},
    {"Label7", "Allergy severity", "過敏嚴重程度"},
    {"Button1", "Step 1: Attach Skype", "步驟一：連接 Skype"},
    {"Button2", "Step 2: dial the following Skype name you assign", "步驟二：撥打下方指定的 Skype 名稱"},
    {"Button3", "Clear all Patient Information", "清除所有病患資料"},
    {"Button4", "an example of Patient Information", "病患資料範例"},
    {"Button5", "Hang up", "掛斷"},
    {"Button6", "Send referral", "傳送轉診"},
};

QString captionOf(const QWidget& w, const char* object) {
    const QString name = QString::fromLatin1(object);
    if (auto* label = w.findChild<QLabel*>(name)) return label->text();
    if (auto* button = w.findChild<QPushButton*>(name)) return button->text();
    return QStringLiteral("<no %1>").arg(name);
}

// Every caption fits its control at the layout's fixed size, in the fonts
// the package recommends: nothing is cut off.
void expectCaptionsFit(TfrmServer& w) {
    w.show();
    for (const Caption& c : kCaptions) {
        auto* control = w.findChild<QWidget*>(QString::fromLatin1(c.object));
        ASSERT_NE(control, nullptr) << c.object;
        control->ensurePolished();
        EXPECT_LE(control->sizeHint().width(), control->width())
            << c.object << " " << captionOf(w, c.object).toStdString();
    }
}

QStringList tabTexts(const QWidget& w) {
    QStringList texts;
    const auto* pages = w.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    for (int i = 0; i < pages->count(); ++i) texts << pages->tabText(i);
    return texts;
}

// The dial history cannot be read (a directory stands at its path):
// FormCreate stops at step 5 with an error box, and the patient fields
// keep the stored example patient.
void blockHistory(const testing::TempDataHome& home) { ASSERT_TRUE(QDir().mkpath(home.historyPath())); }

// The record the service serves after a tick, checked byte for byte against
// the record composed for the same patient and the same second in the
// user's region: the window's language changes nothing of it.
void expectRecordUntranslated(TfrmServer& w) {
    const Patient patient = w.patientFields();
    EXPECT_EQ(patient.gender, QStringLiteral("Male"));  // goes into the record as it is
    EXPECT_EQ(patient.allergySeverity, QStringLiteral("Severe"));
    const QDateTime before = QDateTime::currentDateTime();
    w.Timer1Timer();
    const std::string wire = testing::fetch(w.recordPort());
    const QDateTime after = QDateTime::currentDateTime();
    std::string expected;
    for (const QDateTime& t : {before, after}) {
        expected = composeReferralRecord(patient, t, QLocale::system()).toStdString() + "\r\n\r\n";
        if (wire == expected) break;
    }
    EXPECT_EQ(wire, expected);
}

TEST(WindowInChinese, CaptionsStatusLineAndErrorBox) {
    testing::TempDataHome home;
    blockHistory(home);
    ASSERT_EQ(startIn(kRegion), UiLanguage::TraditionalChinese);
    testing::ErrorRecorder recorder;
    testing::SkypeDesk desk;
    ServerSettings settings = desk.settings();
    settings.locale.reset();  // the user's region, as in the program
    TfrmServer w(settings);

    for (const Caption& c : kCaptions) EXPECT_EQ(captionOf(w, c.object), QString::fromUtf8(c.chinese)) << c.object;
    EXPECT_EQ(tabTexts(w),
              (QStringList{QStringLiteral("病患資料"), QStringLiteral("Skype 控制"), QStringLiteral("設定")}));
    expectCaptionsFit(w);
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("Label8"))->text(), QStringLiteral("尚未連接 Skype。請按步驟一。"));
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("Edit2"))->accessibleName(), QStringLiteral("病歷號"));
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].text, QStringLiteral("無法開啟檔案 ") + home.historyPath() + u'.');
    // The choices go into the record: they stay as they are.
    const auto* gender = w.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    EXPECT_EQ(gender->itemText(0), QStringLiteral("Male"));
    EXPECT_EQ(gender->itemText(1), QStringLiteral("Female"));
    // The Settings page's sections and fields, each in Chinese ("TLS" is TLS).
    for (const SettingsSection& section : settingsSections()) {
        EXPECT_NE(SettingsForm::shown(section.title), section.title) << section.title.toStdString();
        for (const SettingsField& field : section.fields) {
            if (field.label == u"TLS") continue;
            EXPECT_NE(SettingsForm::shown(field.label), field.label) << field.id.toStdString();
        }
    }
    // Qt's own words come built in too.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("確定"));

    expectRecordUntranslated(w);
}

// The lines that fill in names, times and counts, in Chinese: the missed
// call's time on the region's clock, the waiting referrals through Qt's
// numerus forms.
TEST(WindowInChinese, FilledInLines) {
    ASSERT_EQ(startIn(kRegion), UiLanguage::TraditionalChinese);
    const auto t0 = SkypeStatus::Clock::time_point{};
    SkypeStatus status;
    status.attachSucceeded(4);
    status.callInfo(5, skype::cpStatus, QStringLiteral("RINGING"), t0);
    status.callInfo(5, skype::cpType, QStringLiteral("INCOMING_P2P"), t0);
    status.callInfo(5, skype::cpPartnerHandle, QStringLiteral("dr.lee"), t0);
    EXPECT_EQ(status.view(t0).incoming, QStringLiteral("dr.lee 來電"));
    status.callInfo(5, skype::cpStatus, QStringLiteral("MISSED"), t0, QTime(15, 4));
    EXPECT_EQ(status.view(t0).incoming, QStringLiteral("下午3:04 dr.lee 的未接來電"));
    status.dialled(QStringLiteral("echo123"));
    status.callInfo(7, skype::cpStatus, QStringLiteral("INPROGRESS"), t0);
    EXPECT_EQ(status.view(t0 + std::chrono::seconds(65)).text, QStringLiteral("與 echo123 通話中（1:05）"));

    hl7::SendStatus retrying;
    retrying.state = hl7::SendStatus::State::Retrying;
    for (int waiting : {1, 3}) {
        retrying.waiting = waiting;
        EXPECT_EQ(hl7::statusText(retrying), QStringLiteral("已排入佇列，重試中（%1 筆等待中）").arg(waiting));
    }
}

TEST(WindowInEnglish, CLocaleReadsAsBefore) {
    testing::TempDataHome home;
    blockHistory(home);
    ASSERT_EQ(startIn("C.UTF-8"), UiLanguage::English);
    testing::ErrorRecorder recorder;
    testing::SkypeDesk desk;
    ServerSettings settings = desk.settings();
    settings.locale.reset();
    TfrmServer w(settings);

    for (const Caption& c : kCaptions) EXPECT_EQ(captionOf(w, c.object), QString::fromUtf8(c.english)) << c.object;
    EXPECT_EQ(tabTexts(w), (QStringList{"Patient Information", "Skype Control", "Settings"}));
    expectCaptionsFit(w);
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("Label8"))->text(),
              QStringLiteral("Not attached to Skype. Press Step 1."));
    ASSERT_EQ(recorder.boxes().size(), 1u);
    EXPECT_EQ(recorder.boxes()[0].text, QStringLiteral("Cannot open file ") + home.historyPath() + u'.');

    expectRecordUntranslated(w);
}

// The picture of the Chinese window, read back by OCR (tesseract with its
// Traditional Chinese data): the captions are drawn as characters, not as
// missing-glyph boxes.
TEST(WindowInChinese, OcrReadsTheCaptionsFromThePicture) {
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tesseract.isEmpty()) GTEST_SKIP() << "tesseract is missing (Debian: tesseract-ocr; scripts/deps installs it)";
    QProcess languages;
    languages.start(tesseract, {QStringLiteral("--list-langs")});
    ASSERT_TRUE(languages.waitForFinished(30000));
    if (!QString::fromUtf8(languages.readAllStandardOutput()).split(u'\n').contains(QStringLiteral("chi_tra")))
        GTEST_SKIP() << "tesseract has no chi_tra (Debian: tesseract-ocr-chi-tra; scripts/deps installs it)";

    testing::TempDataHome home;
    ASSERT_EQ(startIn(kRegion), UiLanguage::TraditionalChinese);
    testing::ErrorRecorder recorder;
    testing::SkypeDesk desk;
    TfrmServer w(desk.settings());
    w.show();
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("window.png"));
    // Drawn three times as large, as on a high-density screen: OCR wants
    // more than 11 pixels a line, and the fonts draw the same glyphs.
    QImage image(w.size() * 3, QImage::Format_RGB32);
    image.setDevicePixelRatio(3);
    image.fill(Qt::white);
    w.render(&image);
    ASSERT_TRUE(image.save(picture, "PNG"));
    QProcess ocr;
    ocr.start(tesseract, {picture, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("chi_tra")});
    ASSERT_TRUE(ocr.waitForFinished(120000));
    QString text = QString::fromUtf8(ocr.readAllStandardOutput());
    text.remove(u' ');
    for (const char* caption : {"病患姓名", "性別", "病歷號", "電話號碼", "藥物過敏說明", "清除所有病患資料"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(caption))) << caption << " not in:\n" << text.toStdString();
}

TEST(Translations, MissingFileLeavesEnglishWithOneLogLine) {
    static int warnings = 0;
    warnings = 0;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
            if (type == QtWarningMsg) ++warnings;
        });
    QTemporaryDir empty;
    EXPECT_EQ(installTranslations(UiLanguage::TraditionalChinese, empty.path()), UiLanguage::English);
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(QCoreApplication::translate("tolvane::SkypeStatus", "Looking for Skype…"),
              QStringLiteral("Looking for Skype…"));
}

}  // namespace
}  // namespace tolvane

int main(int argc, char** argv) {
    // The user's region: Taiwan. The language is chosen in each test.
    setenv("LANG", tolvane::kRegion, 1);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LANGUAGE"}) unsetenv(name);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    tolvane::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
