// SPDX-License-Identifier: GPL-3.0-or-later
// The referral record, with the mended escaping and Big5.
#include "record/referral_record.h"

#include "record/big5_text.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <map>
#include <string>
#include <vector>

using tolvane::composeReferralRecord;
using tolvane::Patient;

namespace {

// United States English with the formats set here, not taken from Qt's
// locale data (whose newer versions put a narrow no-break space before "PM").
const tolvane::RegionalSettings kUs{QStringLiteral("M/d/yy"), QStringLiteral("h:mm:ss AP t"), QLocale::c()};
const QDateTime kAfternoon(QDate(2005, 12, 5), QTime(15, 4, 5));

// Every field set to the same text, for cases that expect all seven elements to be handled alike.
Patient all(const QString& v) {
    return {
        .name = v, .gender = v, .id = v, .phone = v, .observation = v, .allergyDescription = v, .allergySeverity = v};
}

Patient example() {
    return {.name = QStringLiteral("Wendo Brask"),
            .gender = QStringLiteral("Male"),
            .id = QStringLiteral("M123456789"),
            .phone = QStringLiteral("886-27183940"),
            .observation = QStringLiteral("headache, gastralgia, etc."),
            .allergyDescription = QStringLiteral("Hypersensitivity to penicillin"),
            .allergySeverity = QStringLiteral("Severe")};
}

// The whole record composeReferralRecord must produce: a fixed header, the stamp in MSH.7, and
// f[0] to f[6] in the order name, gender, id, phone, observation, allergy description, allergy
// severity. PID.8 (gender) comes before PID.3 (id), and f needs at least seven entries.
std::string expectedRecord(const std::string& stamp, const std::vector<std::string>& f) {
    return "<?xml version='1.0' encoding='BIG5'?><HL7XML><REF_I12><MSH><MSH.1>|</MSH.1>"
           "<MSH.2>~</MSH.2><MSH.4>Tolvane</MSH.4><MSH.7>" +
           stamp +
           "</MSH.7><MSH.9>REFI12</MSH.9><MSH.10>0123456789</MSH.10><MSH.11>P</MSH.11>"
           "<MSH.12>2.4</MSH.12></MSH><PID><PID.5>" +
           f[0] + "</PID.5><PID.8>" + f[1] + "</PID.8><PID.3>" + f[2] + "</PID.3><PID.13>" + f[3] +
           "</PID.13></PID><OBX><OBX.5>" + f[4] + "</OBX.5></OBX><AL1><AL1.1>1</AL1.1><AL1.2>DA</AL1.2><AL1.3>" + f[5] +
           "</AL1.3><AL1.4>" + f[6] + "</AL1.4></AL1></REF_I12></HL7XML>";
}

std::string str(const QByteArray& b) { return b.toStdString(); }

// --- The seventeen pieces, byte for byte -----------------------------------

struct PiecesCase {
    const char* name;
    Patient fields;
    QDateTime local;
    std::string stamp;
    std::vector<std::string> expected;  // the seven element texts as bytes
};

class RecordPieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(RecordPieces, AreExact) {
    const PiecesCase& c = GetParam();
    EXPECT_EQ(str(composeReferralRecord(c.fields, c.local, kUs)), expectedRecord(c.stamp, c.expected));
}

// Midnight with 400 ms gives the date alone, because only whole seconds count. Escaping replaces
// &, < and > but keeps both quote marks, and "&amp;" becomes "&amp;amp;" rather than being taken
// as already escaped. CR and LF become hex references while a tab stays literal. C0 controls other
// than tab, U+FFFE, U+FFFF and lone surrogates are dropped. Characters Big5 can encode appear as
// raw bytes; others become one hex reference each, so the surrogate pair of U+1F600 gives the
// single reference &#x1F600;.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordPieces,
    ::testing::Values(
        PiecesCase{"example",
                   example(),
                   kAfternoon,
                   "12/5/2005 3:04:05 PM",
                   {"Wendo Brask", "Male", "M123456789", "886-27183940", "headache, gastralgia, etc.",
                    "Hypersensitivity to penicillin", "Severe"}},
        PiecesCase{"cleared",
                   all(QStringLiteral("-")),
                   kAfternoon,
                   "12/5/2005 3:04:05 PM",
                   {"-", "-", "-", "-", "-", "-", "-"}},
        PiecesCase{"empty", all(QString()), kAfternoon, "12/5/2005 3:04:05 PM", {"", "", "", "", "", "", ""}},
        PiecesCase{"midnight",
                   all(QStringLiteral("-")),
                   QDateTime(QDate(2005, 12, 5), QTime(0, 0, 0, 400)),
                   "12/5/2005",
                   {"-", "-", "-", "-", "-", "-", "-"}},
        PiecesCase{"blanks kept",
                   Patient{.name = QStringLiteral("  Wendo Brask "),
                           .gender = QStringLiteral(" Male"),
                           .id = QStringLiteral("M1 "),
                           .phone = QStringLiteral(" "),
                           .observation = QStringLiteral("a  b"),
                           .allergyDescription = QStringLiteral("\tx"),
                           .allergySeverity = QStringLiteral("Mild  ")},
                   kAfternoon,
                   "12/5/2005 3:04:05 PM",
                   {"  Wendo Brask ", " Male", "M1 ", " ", "a  b", "\tx", "Mild  "}},
        PiecesCase{
            "escaped",
            Patient{.name = QStringLiteral("</PID.5><PID.3>X"),
                    .gender = QStringLiteral("a&b"),
                    .id = QStringLiteral("<"),
                    .phone = QStringLiteral(">"),
                    .observation = QStringLiteral("headache & fever"),
                    .allergyDescription = QStringLiteral("&amp;"),
                    .allergySeverity = QStringLiteral("'\"")},
            kAfternoon,
            "12/5/2005 3:04:05 PM",
            {"&lt;/PID.5&gt;&lt;PID.3&gt;X", "a&amp;b", "&lt;", "&gt;", "headache &amp; fever", "&amp;amp;", "'\""}},
        PiecesCase{"line breaks as references",
                   Patient{.name = QStringLiteral("Wendo\r\nBrask"),
                           .gender = QStringLiteral("\n"),
                           .id = QStringLiteral("\r"),
                           .phone = QStringLiteral("1\n\r2"),
                           .observation = QStringLiteral("a\tb\r\n"),
                           .allergyDescription = QStringLiteral("-"),
                           .allergySeverity = QStringLiteral("-")},
                   kAfternoon,
                   "12/5/2005 3:04:05 PM",
                   {"Wendo&#xD;&#xA;Brask", "&#xA;", "&#xD;", "1&#xA;&#xD;2", "a\tb&#xD;&#xA;", "-", "-"}},
        PiecesCase{"forbidden characters left out",
                   Patient{.name = QString::fromUtf16(u"a\u0001b\u001Fc"),
                           .gender = QString(QChar(0xFFFE)) + QChar(0xFFFF) + QStringLiteral("-"),
                           .id = QString(QChar(0xD800)) + QStringLiteral("x"),
                           .phone = QStringLiteral("x") + QChar(0xDC00),
                           .observation = QString::fromUtf16(u"\u0000"),
                           .allergyDescription = QString::fromUtf16(u"\u000B\u000C"),
                           .allergySeverity = QStringLiteral("ok")},
                   kAfternoon,
                   "12/5/2005 3:04:05 PM",
                   {"abc", "-", "x", "x", "", "", "ok"}},
        PiecesCase{"Big5 and references",
                   Patient{.name = QString::fromUtf16(u"\u9673\u5927\u6587"),
                           .gender = QString::fromUtf16(u"\u7537"),
                           .id = QString::fromUtf16(u"Jos\u00E9"),
                           .phone = QString::fromUtf16(u"\U0001F600"),
                           .observation = QString::fromUtf16(u"\u982D\u75DB"),
                           .allergyDescription = QString::fromUtf16(u"\u00E9&\u00E8"),
                           .allergySeverity = QString::fromUtf16(u"\u56B4\u91CD")},
                   kAfternoon,
                   "12/5/2005 3:04:05 PM",
                   {"\xB3\xAF\xA4\x6A\xA4\xE5", "\xA8\x6B", "Jos&#xE9;", "&#x1F600;", "\xC0\x59\xB5\x68",
                    "&#xE9;&amp;&#xE8;", "\xC4\x59\xAD\xAB"}}),
    tolvane::testing::CaseName());

// A QLocale is passed instead of fixed settings, so the stamp follows Qt's data for the region:
// day first and a 24-hour clock with no AM/PM.
TEST(Record, GermanTimestampIsTheRegions) {
    const QByteArray r = composeReferralRecord(all(QStringLiteral("-")), kAfternoon, QLocale(QStringLiteral("de_DE")));
    EXPECT_NE(r.indexOf("<MSH.7>05.12.2005 15:04:05</MSH.7>"), -1) << r.toStdString();
}

// Milliseconds are dropped, so 10 ms and 990 ms past the same second give identical bytes.
TEST(Record, IdenticalWithinOneSecond) {
    const QDateTime a(QDate(2005, 12, 5), QTime(15, 4, 5, 10));
    const QDateTime b(QDate(2005, 12, 5), QTime(15, 4, 5, 990));
    EXPECT_EQ(composeReferralRecord(example(), a, kUs), composeReferralRecord(example(), b, kUs));
}

TEST(Record, OneLineWithoutLineEnd) {
    const QByteArray r = composeReferralRecord(example(), kAfternoon, kUs);
    EXPECT_FALSE(r.contains('\n'));
    EXPECT_FALSE(r.contains('\r'));
    EXPECT_FALSE(r.endsWith(' '));
}

// --- A real XML parser that honours the BIG5 declaration --------------------

std::string utf8(const QString& s) { return s.toStdString(); }

// The element names in document order and the text of every leaf element.
struct Parsed {
    // false when libxml2 could not parse the record; the other fields are then left empty.
    bool ok = false;
    std::string encoding;
    std::vector<std::string> order;
    // Keyed by element name; every element name occurs once in this record, so nothing is
    // overwritten.
    std::map<std::string, std::string> text;
};

// Walks in depth-first pre-order over node and its later siblings, so order lists elements in
// document order. A leaf is an element with no element children; its text is all the text beneath
// it, with references already resolved by the parser.
void walk(xmlNode* node, Parsed& p) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        const std::string name = reinterpret_cast<const char*>(n->name);
        p.order.push_back(name);
        bool leaf = true;
        for (xmlNode* c = n->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) leaf = false;
        if (leaf) {
            xmlChar* content = xmlNodeGetContent(n);
            p.text[name] = content ? reinterpret_cast<const char*>(content) : "";
            xmlFree(content);
        }
        walk(n->children, p);
    }
}

// No encoding is passed, so libxml2 follows the BIG5 declaration and hands back UTF-8. NONET
// forbids network access, and NOERROR and NOWARNING keep libxml2 silent, so a failure shows only
// as ok being false.
Parsed parse(const QByteArray& record) {
    Parsed p;
    xmlDocPtr doc = xmlReadMemory(record.constData(), int(record.size()), "record.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return p;
    p.ok = true;
    p.encoding = doc->encoding ? reinterpret_cast<const char*>(doc->encoding) : "";
    walk(xmlDocGetRootElement(doc), p);
    xmlFreeDoc(doc);
    return p;
}

class RecordParses : public ::testing::TestWithParam<Patient> {};

// Round trip: after Big5 decoding and reference resolution, every field must read back as the
// UTF-8 of the typed text, and the elements must appear in the fixed order.
TEST_P(RecordParses, EveryFieldComesBackAsTyped) {
    const Patient& f = GetParam();
    const QByteArray record = composeReferralRecord(f, kAfternoon, kUs);
    const Parsed p = parse(record);
    ASSERT_TRUE(p.ok) << record.toStdString();
    EXPECT_EQ(p.encoding, "BIG5");
    const std::vector<std::string> order = {"HL7XML", "REF_I12", "MSH",    "MSH.1", "MSH.2", "MSH.4", "MSH.7", "MSH.9",
                                            "MSH.10", "MSH.11",  "MSH.12", "PID",   "PID.5", "PID.8", "PID.3", "PID.13",
                                            "OBX",    "OBX.5",   "AL1",    "AL1.1", "AL1.2", "AL1.3", "AL1.4"};
    EXPECT_EQ(p.order, order);
    EXPECT_EQ(p.text.at("MSH.7"), "12/5/2005 3:04:05 PM");
    EXPECT_EQ(p.text.at("MSH.10"), "0123456789");
    EXPECT_EQ(p.text.at("PID.5"), utf8(f.name));
    EXPECT_EQ(p.text.at("PID.8"), utf8(f.gender));
    EXPECT_EQ(p.text.at("PID.3"), utf8(f.id));
    EXPECT_EQ(p.text.at("PID.13"), utf8(f.phone));
    EXPECT_EQ(p.text.at("OBX.5"), utf8(f.observation));
    EXPECT_EQ(p.text.at("AL1.3"), utf8(f.allergyDescription));
    EXPECT_EQ(p.text.at("AL1.4"), utf8(f.allergySeverity));
}

// The cases include markup-looking text such as "<![CDATA[x]]>" and "&#x41;", which must come back
// literally, characters outside Big5, and leading and trailing blanks. They also include lone CRs:
// a parser turns literal CR and CRLF into LF, so only the CR references bring them back exactly.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordParses,
    ::testing::Values(example(), all(QStringLiteral("-")), all(QString()),
                      Patient{.name = QString::fromUtf16(u"\u9673\u5927\u6587"),
                              .gender = QString::fromUtf16(u"\u7537"),
                              .id = QString::fromUtf16(u"A123456789"),
                              .phone = QString::fromUtf16(u"02-2345 6789"),
                              .observation = QString::fromUtf16(u"\u982D\u75DB\u3001\u767C\u71D2"),
                              .allergyDescription = QString::fromUtf16(u"\u5C0D\u76E4\u5C3C\u897F\u6797\u904E\u654F"),
                              .allergySeverity = QString::fromUtf16(u"\u56B4\u91CD")},
                      Patient{.name = QStringLiteral("headache & fever"),
                              .gender = QStringLiteral("</PID.8><PID.3>X"),
                              .id = QStringLiteral("<![CDATA[x]]>"),
                              .phone = QStringLiteral("&#x41;"),
                              .observation = QStringLiteral("a > b < c"),
                              .allergyDescription = QStringLiteral("<?pi?><!-- c -->"),
                              .allergySeverity = QStringLiteral("'\"")},
                      Patient{.name = QString::fromUtf16(u"Jos\u00E9 M\u00FCller"),
                              .gender = QString::fromUtf16(u"\u00C5"),
                              .id = QString::fromUtf16(u"\U0001F600\U00020000"),
                              .phone = QString::fromUtf16(u"\u20AC 5"),
                              .observation = QString::fromUtf16(u"\u65E5\u672C\u8A9E\u304B\u306A"),
                              .allergyDescription = QString::fromUtf16(u"\u0416\u00DF"),
                              .allergySeverity = QString::fromUtf16(u"\uAC00")},
                      Patient{.name = QStringLiteral("  lead"),
                              .gender = QStringLiteral("trail  "),
                              .id = QStringLiteral(" "),
                              .phone = QStringLiteral("\t"),
                              .observation = QStringLiteral("a  b"),
                              .allergyDescription = QStringLiteral("x"),
                              .allergySeverity = QStringLiteral("Unknown")},
                      // Pasted lines: the line breaks come back exactly, CR included.
                      Patient{.name = QStringLiteral("Wendo\r\nBrask"),
                              .gender = QStringLiteral("\r"),
                              .id = QStringLiteral("\n"),
                              .phone = QStringLiteral("1\r\r\n2"),
                              .observation = QStringLiteral("headache\r\nfever\r\n"),
                              .allergyDescription = QStringLiteral("\n\r"),
                              .allergySeverity = QStringLiteral("Severe")}));

// U+0001, U+0008 and U+FFFE are dropped, and the letters around them close up into the plain name.
TEST(RecordParses, ForbiddenCharactersAreLeftOutAndTheRestKept) {
    Patient f = all(QStringLiteral("-"));
    f.name = QString::fromUtf16(u"Wen\u0001do\u0008 Br\uFFFEask");
    const Parsed p = parse(composeReferralRecord(f, kAfternoon, kUs));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.text.at("PID.5"), "Wendo Brask");
}

// Text turned into Big5 XML text and decoded again must equal the typed text, both the Big5
// characters and the ASCII.
TEST(Big5Text, ReadsBackAsTheSameText) {
    const QString typed = QString::fromUtf16(u"\u9673\u5927\u6587 Wendo");
    EXPECT_EQ(tolvane::fromBig5(tolvane::big5XmlText(typed)), typed);
}

}  // namespace
