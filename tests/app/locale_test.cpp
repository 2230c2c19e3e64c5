// SPDX-License-Identifier: GPL-3.0-or-later
// The window's tick for a user whose region is Taiwan: the whole program
// runs under zh_TW.UTF-8 (set in main() below, before the application
// object reads it), and the window takes the user's region as the program
// does.
#include "app/error_box.h"
#include "app/servermain.h"
#include "tests/support/app_support.h"
#include "tests/support/skype_desk.h"

#include <QDateTime>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iconv.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <locale.h>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kLocale = "zh_TW.UTF-8";

// Strict Big5 to UTF-8 with glibc's iconv: nothing when a byte sequence is
// not Big5.
std::optional<std::string> big5ToUtf8(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "BIG5");
    if (cd == iconv_t(-1)) return std::nullopt;
    std::string in = bytes;
    std::string out(in.size() * 4 + 4, '\0');
    char* inp = in.data();
    char* outp = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (r == std::size_t(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// The text of the element `name` in the record, read by libxml2 in the
// encoding the record declares; nothing when the record is not well-formed.
std::optional<std::string> elementText(const std::string& record, const char* name) {
    xmlDocPtr doc = xmlReadMemory(record.data(), int(record.size()), "record.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return std::nullopt;
    std::optional<std::string> text;
    std::vector<xmlNode*> todo{xmlDocGetRootElement(doc)};
    while (!todo.empty() && !text) {
        xmlNode* n = todo.back();
        todo.pop_back();
        for (; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            if (std::string(reinterpret_cast<const char*>(n->name)) == name) {
                xmlChar* content = xmlNodeGetContent(n);
                text = content ? reinterpret_cast<const char*>(content) : "";
                xmlFree(content);
                break;
            }
            todo.push_back(n->children);
        }
    }
    xmlFreeDoc(doc);
    return text;
}

// Written out for Taiwan: year/month/day, then 上午 (morning) or 下午
// (afternoon) and a 12-hour time.
std::string taiwaneseTimestamp(const QDateTime& t) {
    const QTime time = t.time();
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return QStringLiteral("%1/%2/%3").arg(t.date().year()).arg(t.date().month()).arg(t.date().day()).toStdString();
    const int h12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1/%2/%3 %4%5:%6:%7")
        .arg(t.date().year())
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(time.hour() < 12 ? QString::fromUtf16(u"\u4E0A\u5348") : QString::fromUtf16(u"\u4E0B\u5348"))
        .arg(h12)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .toStdString();
}

TEST(WindowTickInTaiwan, RecordIsBig5WithATraditionalChineseTimestamp) {
    if (locale_t l = newlocale(LC_ALL_MASK, kLocale, nullptr))
        freelocale(l);
    else
        GTEST_SKIP() << "the locale " << kLocale << " is not generated on this machine (scripts/deps generates it)";
    ASSERT_EQ(QLocale::system().name(), QStringLiteral("zh_TW"));
    ASSERT_STREQ(std::setlocale(LC_TIME, nullptr), kLocale);

    tolvane::testing::TempDataHome home;
    tolvane::testing::ErrorRecorder recorder;
    tolvane::testing::SkypeDesk desk;
    tolvane::ServerSettings settings = desk.settings();
    settings.locale.reset();  // the user's region, as in the program
    tolvane::TfrmServer w(settings);
    w.show();  // the view takes records where it can be seen
    w.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QString::fromUtf16(u"\u9673\u5927\u6587"));
    const QDateTime before = QDateTime::currentDateTime();
    w.Timer1Timer();
    const QDateTime after = QDateTime::currentDateTime();
    std::string wire = tolvane::testing::fetch(w.recordPort());
    EXPECT_TRUE(recorder.boxes().empty());

    // The view's one line and a line break, then the service's line break.
    ASSERT_TRUE(wire.ends_with("\r\n\r\n"));
    const std::string record = wire.substr(0, wire.size() - 4);
    EXPECT_EQ(record.find_first_of("\r\n"), std::string::npos);
    EXPECT_TRUE(record.starts_with("<?xml version='1.0' encoding='BIG5'?><HL7XML>"));
    EXPECT_NE(record.find("<PID.5>\xB3\xAF\xA4\x6A\xA4\xE5</PID.5>"), std::string::npos);
    // 上午 or 下午 in Big5, not a character reference.
    EXPECT_TRUE(record.find("\xA4\x57\xA4\xC8") != std::string::npos ||
                record.find("\xA4\x55\xA4\xC8") != std::string::npos);
    EXPECT_EQ(record.find("&#x"), std::string::npos);

    const std::optional<std::string> text = big5ToUtf8(record);
    ASSERT_TRUE(text) << "not Big5";
    EXPECT_EQ(QString::fromStdString(*text), w.findChild<QPlainTextEdit*>(QStringLiteral("RichEdit1"))->toPlainText());

    const std::optional<std::string> stamp = elementText(record, "MSH.7");
    ASSERT_TRUE(stamp) << "not well-formed";
    EXPECT_TRUE(*stamp == taiwaneseTimestamp(before) || *stamp == taiwaneseTimestamp(after)) << *stamp;
}

}  // namespace

int main(int argc, char** argv) {
    // The user's region: Taiwan, for the C library and for Qt alike.
    setenv("LC_ALL", kLocale, 1);
    setenv("LANG", kLocale, 1);
    unsetenv("LANGUAGE");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    tolvane::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
