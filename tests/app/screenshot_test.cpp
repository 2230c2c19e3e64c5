// The window's pictures made by the program itself (--screenshot DIR).
#include "record/error.h"
#include "app/options.h"
#include "app/screenshot.h"
#include "support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

namespace {

TEST(Screenshot, OptionAndFileNames)
{
    const char *none[] = {"tolvane", "-platform", "offscreen"};
    EXPECT_EQ(tolvane::parseProgramOptions(3, none).screenshots, std::nullopt);
    EXPECT_FALSE(tolvane::parseProgramOptions(3, none).pressSkypeButtons);
    const char *given[] = {"tolvane", "--screenshot", "docs/images/", "--press-skype-buttons"};
    EXPECT_EQ(tolvane::parseProgramOptions(4, given).screenshots, QStringLiteral("docs/images/"));
    EXPECT_TRUE(tolvane::parseProgramOptions(4, given).pressSkypeButtons);
    const char *missing[] = {"tolvane", "--screenshot"};
    EXPECT_THROW(tolvane::parseProgramOptions(2, missing), tolvane::Error);
    EXPECT_EQ(tolvane::pageFileName("Patient Information"), QStringLiteral("patient-information.png"));
    EXPECT_EQ(tolvane::pageFileName("Skype Control"), QStringLiteral("skype-control.png"));
}

TEST(Screenshot, BothPagesAtTheWindowsSizeLeavingTheHistoryAlone)
{
    tolvane::test::TempDataHome home;
    tolvane::test::ErrorRecorder recorder;
    QTemporaryDir out;
    const QString dir = out.filePath("images");
    tolvane::renderWindowPages(dir);
    EXPECT_TRUE(recorder.boxes().empty());
    QStringList files = QDir(dir).entryList(QDir::Files);
    EXPECT_EQ(files, (QStringList{"patient-information.png", "skype-control.png"}));
    for (const QString &f : files) {
        const QImage image(QDir(dir).filePath(f));
        EXPECT_EQ(image.size(), QSize(739, 478)) << f.toStdString();
    }
    // The two pages differ: each picture shows its own page.
    EXPECT_NE(QImage(QDir(dir).filePath(files.value(0))), QImage(QDir(dir).filePath(files.value(1))));
    EXPECT_FALSE(QFile::exists(home.historyPath()));
}

TEST(Screenshot, UnwritableDirectory)
{
    tolvane::test::TempDataHome home;
    tolvane::test::ErrorRecorder recorder;
    QTemporaryDir out;
    const QString notADirectory = out.filePath("file");
    QFile f(notADirectory);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    try {
        tolvane::renderWindowPages(notADirectory);
        FAIL() << "no error";
    } catch (const tolvane::Error &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Cannot create file " + notADirectory + "/patient-information.png");
    }
}

} // namespace
