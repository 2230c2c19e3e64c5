// SPDX-License-Identifier: GPL-3.0-or-later
// The window's pictures made by the demonstration tool (tolvane-demo
// --screenshot DIR).
#include "tools/tolvane-demo/screenshot.h"

#include "app/servermain.h"
#include "common/error.h"
#include "tests/support/app_support.h"
#include "tests/support/skype_desk.h"
#include "tools/tolvane-demo/demo_options.h"

#include <QDir>
#include <QFile>
#include <QGlyphRun>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

TEST(Screenshot, OptionAndFileNames) {
    const char* none[] = {"tolvane-demo", "-platform", "offscreen"};
    EXPECT_EQ(tolvane::parseDemoOptions(3, none).screenshots, std::nullopt);
    EXPECT_FALSE(tolvane::parseDemoOptions(3, none).help);
    const char* given[] = {"tolvane-demo", "--screenshot", "docs/images/", "-h"};
    EXPECT_EQ(tolvane::parseDemoOptions(4, given).screenshots, QStringLiteral("docs/images/"));
    EXPECT_TRUE(tolvane::parseDemoOptions(4, given).help);
    for (const char* bad : {"--screenshot", "--screenshot=", "--press-skype-buttons", "stray"}) {
        const char* args[] = {"tolvane-demo", bad};
        EXPECT_THROW(tolvane::parseDemoOptions(2, args), tolvane::Error) << bad;
    }
    EXPECT_EQ(tolvane::pageFileName("Patient Information"), QStringLiteral("patient-information.png"));
    EXPECT_EQ(tolvane::pageFileName("Skype Control"), QStringLiteral("skype-control.png"));
}

TEST(Screenshot, EveryPageAtTheWindowsSizeLeavingTheHistoryAlone) {
    tolvane::testing::TempDataHome home;
    tolvane::testing::ErrorRecorder recorder;
    QTemporaryDir out;
    const QString dir = out.filePath("images");
    tolvane::renderWindowPages(dir);
    EXPECT_TRUE(recorder.boxes().empty());
    QStringList files = QDir(dir).entryList(QDir::Files);
    EXPECT_EQ(files, (QStringList{"patient-information.png", "settings.png", "skype-control.png"}));
    for (const QString& f : files) {
        const QImage image(QDir(dir).filePath(f));
        EXPECT_EQ(image.size(), QSize(739, 478)) << f.toStdString();
    }
    // The pages differ: each picture shows its own page.
    EXPECT_NE(QImage(QDir(dir).filePath(files.value(0))), QImage(QDir(dir).filePath(files.value(1))));
    EXPECT_NE(QImage(QDir(dir).filePath(files.value(1))), QImage(QDir(dir).filePath(files.value(2))));
    EXPECT_FALSE(QFile::exists(home.historyPath()));
}

TEST(Screenshot, UnwritableDirectory) {
    tolvane::testing::TempDataHome home;
    tolvane::testing::ErrorRecorder recorder;
    QTemporaryDir out;
    const QString notADirectory = out.filePath("file");
    QFile f(notADirectory);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    try {
        tolvane::renderWindowPages(notADirectory);
        FAIL() << "no error";
    } catch (const tolvane::Error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Cannot create file " + notADirectory + "/patient-information.png");
    }
}

// The record is Big5 and its users type Traditional Chinese: a name typed
// through the input method is drawn with the glyphs of a CJK font (from
// fonts-noto-cjk), not as missing-glyph boxes.
TEST(Screenshot, TraditionalChineseNameIsDrawnAsGlyphs) {
    tolvane::testing::TempDataHome home;
    tolvane::testing::ErrorRecorder recorder;
    tolvane::testing::SkypeDesk desk;
    tolvane::TfrmServer w(desk.settings());
    w.show();
    auto* edit = w.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    const QImage before = w.grab().toImage();

    const QString name = QString::fromUtf16(u"\u9673\u5927\u6587\u3001\u6797\u6DD1\u82AC");
    edit->setFocus();
    edit->selectAll();
    QInputMethodEvent typed;
    typed.setCommitString(name);
    QCoreApplication::sendEvent(edit, &typed);
    ASSERT_EQ(edit->text(), name);

    // Laid out in the field's font as the field lays it out: every glyph is
    // a real one (glyph 0 is the missing-glyph box).
    edit->ensurePolished();
    QTextLayout layout(name, edit->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    ASSERT_FALSE(runs.isEmpty());
    qsizetype glyphs = 0;
    for (const QGlyphRun& run : runs) {
        for (quint32 index : run.glyphIndexes()) EXPECT_NE(index, 0u) << run.rawFont().familyName().toStdString();
        glyphs += run.glyphIndexes().size();
    }
    EXPECT_EQ(glyphs, name.size());

    // And the picture of the window shows them.
    const QImage after = w.grab().toImage();
    const QRect field = edit->geometry().translated(edit->parentWidget()->mapTo(&w, QPoint()));
    EXPECT_NE(before.copy(field), after.copy(field));
    EXPECT_TRUE(recorder.boxes().empty());
}

}  // namespace
