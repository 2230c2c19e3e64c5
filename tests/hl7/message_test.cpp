// SPDX-License-Identifier: GPL-3.0-or-later
// The referral in ER7 form: escaping, the code tables, the time stamp, and
// every segment and field as our own reader reads them back. The same
// messages go through the independent parser in sender_test.cpp.
#include "hl7/er7_reader.h"
#include "hl7/er7_text.h"
#include "hl7/referral_message.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace tolvane::hl7 {
namespace {

// One escape case: name becomes the suffix of the generated test name, text is what was typed, and
// escaped is its expected ER7 form with the default delimiters.
struct TextCase {
    const char* name;
    QString text;
    QString escaped;
};

const TextCase kEscapes[] = {
    {"plain", QStringLiteral("Wendo Brask"), QStringLiteral("Wendo Brask")},
    {"field", QStringLiteral("a|b"), QStringLiteral("a\\F\\b")},
    {"component", QStringLiteral("a^b"), QStringLiteral("a\\S\\b")},
    {"subcomponent", QStringLiteral("a&b"), QStringLiteral("a\\T\\b")},
    {"repetition", QStringLiteral("a~b"), QStringLiteral("a\\R\\b")},
    {"escape", QStringLiteral("a\\b"), QStringLiteral("a\\E\\b")},
    {"all delimiters", QStringLiteral("|^~\\&"), QStringLiteral("\\F\\\\S\\\\R\\\\E\\\\T\\")},
    {"escape sequence typed in", QStringLiteral("\\F\\"), QStringLiteral("\\E\\F\\E\\")},
    {"CR LF", QStringLiteral("a\r\nb"), QStringLiteral("a\\.br\\b")},
    {"CR", QStringLiteral("a\rb"), QStringLiteral("a\\.br\\b")},
    {"LF", QStringLiteral("a\nb"), QStringLiteral("a\\.br\\b")},
    {"LF CR is two breaks", QStringLiteral("a\n\rb"), QStringLiteral("a\\.br\\\\.br\\b")},
    {"tab", QStringLiteral("a\tb"), QStringLiteral("a\\X09\\b")},
    {"MLLP end byte", QStringLiteral("a\x1c"), QStringLiteral("a\\X1C\\")},
    {"MLLP start byte", QStringLiteral("\x0b"), QStringLiteral("\\X0B\\")},
    {"Traditional Chinese", QStringLiteral("頭痛，胃痛"), QStringLiteral("頭痛，胃痛")},
    {"empty", QString(), QString()},
};

// Parameterised suite: every row of kEscapes runs through both tests below.
class Escape : public ::testing::TestWithParam<TextCase> {};

TEST_P(Escape, WritesHl7EscapeSequences) { EXPECT_EQ(escapeText(GetParam().text), GetParam().escaped); }

TEST_P(Escape, ReadsBackAsTypedWithLineBreaksAsLf) {
    QString expected = GetParam().text;
    // CR LF must be replaced before lone CR; in the other order "\r\n" would become "\n\n", two
    // breaks where the escaper writes one.
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    EXPECT_EQ(unescapeText(escapeText(GetParam().text)), expected);
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_'.
// For example "CR LF" becomes "CR_LF" and "all delimiters" becomes "all_delimiters".
INSTANTIATE_TEST_SUITE_P(Texts, Escape, ::testing::ValuesIn(kEscapes), [](const auto& info) {
    std::string n = info.param.name;
    // The cast to unsigned char keeps std::isalnum defined for bytes above 0x7F, since plain char
    // may be signed.
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

// With LineBreaks::Space, each break becomes one space instead of \.br\; CR LF counts as one
// break, so "a\r\nb" gives "a b". Delimiters and the tab are still escaped as usual.
TEST(Escape, LineBreaksOutsideTextTypesAreSpaces) {
    EXPECT_EQ(escapeText(QStringLiteral("a\r\nb\rc\nd|\t"), LineBreaks::Space), QStringLiteral("a b c d\\F\\\\X09\\"));
}

TEST(Unescape, ReadsWhatOtherSendersWrite) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("\\X41\\"), QStringLiteral("A")},
        {QStringLiteral("\\XE9A0AD\\"), QStringLiteral("頭")},
        {QStringLiteral("\\H\\bold\\N\\"), QStringLiteral("bold")},  // highlighting dropped
        {QStringLiteral("a\\Xzz\\b"), QStringLiteral("ab")},         // not hex: dropped
        {QStringLiteral("half \\F"), QStringLiteral("half \\F")},    // unterminated: kept
    };
    // The streamed input names the failing case in the gtest output.
    for (const auto& c : cases) EXPECT_EQ(unescapeText(c.in), c.out) << c.in.toStdString();

    // Another sender's delimiters.
    Er7Delimiters d{u'#', u'@', u'*', u'!', u'$'};
    // With '!' as the escape character, the escape letters keep their meaning but decode to this
    // sender's delimiters: !F! gives '#', !S! gives '@' and !E! gives '!'.
    EXPECT_EQ(unescapeText(QStringLiteral("a!F!b!S!c!E!"), d), QStringLiteral("a#b@c!"));
}

// The match is exact and case-sensitive. Only "Male" and "Female" map to M and F; lower-case
// "male", "-", empty and any other value all give U.
TEST(CodeTables, GenderIsTable0001) {
    const std::pair<const char*, const char*> cases[] = {{"Male", "M"}, {"Female", "F"}, {"-", "U"},
                                                         {"", "U"},     {"male", "U"},   {"Other", "U"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(genderCode(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Only the three exact severity names map to SV, MO and MI; "Unknown", "-" and empty give U.
TEST(CodeTables, AllergySeverityIsTable0128) {
    const std::pair<const char*, const char*> cases[] = {{"Severe", "SV"}, {"Moderate", "MO"}, {"Mild", "MI"},
                                                         {"Unknown", "U"}, {"-", "U"},         {"", "U"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(allergySeverityCode(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// The stamp is YYYYMMDDHHMMSS followed by the QDateTime's own offset as ±HHMM, without converting
// to UTC or local time. A negative half-hour offset keeps its sign ("-0030"), and milliseconds are
// dropped rather than rounded (12:00:00.999 gives 120000).
TEST(Timestamp, IsHl7TsWithZone) {
    const QDate day(2026, 3, 7);
    const struct {
        QDateTime time;
        const char* ts;
    } cases[] = {
        {QDateTime(day, QTime(9, 5, 3), QTimeZone::utc()), "20260307090503+0000"},
        {QDateTime(day, QTime(23, 59, 59), QTimeZone(8 * 3600)), "20260307235959+0800"},
        {QDateTime(day, QTime(0, 0, 0), QTimeZone(-(3 * 3600 + 30 * 60))), "20260307000000-0330"},
        {QDateTime(day, QTime(12, 0, 0, 999), QTimeZone(-30 * 60)), "20260307120000-0030"},
    };
    for (const auto& c : cases) EXPECT_EQ(hl7Timestamp(c.time), QString::fromLatin1(c.ts));
}

// The values are chosen to stress escaping: the name holds every delimiter, the observation a CR
// LF break and the allergy text an '&'. All of them must read back unchanged below.
const Patient kPatient{.name = QStringLiteral("陳大文|^~\\&"),
                       .gender = QStringLiteral("Female"),
                       .id = QStringLiteral("A123456789"),
                       .phone = QStringLiteral("886-2-2718-3940"),
                       .observation = QStringLiteral("頭痛\r\n胃痛, etc."),
                       .allergyDescription = QStringLiteral("Hypersensitivity to penicillin & co."),
                       .allergySeverity = QStringLiteral("Moderate")};
// Positional initialiser in ReferralParties member order. The provider name contains '^' and the
// assigning authority contains '&', yet each must read back as a single component (PRD-2.1 and
// PID-3.4), so both are escaped rather than split.
const ReferralParties kParties{QStringLiteral("Tolvane ER"),
                               QStringLiteral("ENGINE"),
                               QStringLiteral("臺北醫院"),
                               QStringLiteral("D1234"),
                               QStringLiteral("林醫師^Lin"),
                               QString(),  // priority: "S"
                               QStringLiteral("TPE&HOSP"),
                               QString(),  // ID type: "MR"
                               QStringLiteral("er-desk-1")};
// The fixed +08:00 zone is what makes MSH-7 read "20261213180405+0800" below.
const QDateTime kTime(QDate(2026, 12, 13), QTime(18, 4, 5), QTimeZone(8 * 3600));

// Segments end in CR only and never in LF, and the reader must see the REF^I12 segments in this
// fixed order.
TEST(ReferralMessage, HasTheSegmentsOfRefI12InOrder) {
    const QByteArray m = buildReferralMessage(kPatient, kParties, QStringLiteral("26121310040500000001"), kTime);
    EXPECT_TRUE(m.endsWith('\r'));
    EXPECT_FALSE(m.contains('\n'));
    // Splitting after the final CR leaves one empty trailing piece, which is why the count is
    // eight.
    EXPECT_EQ(m.split('\r').size(), 8);  // seven segments, each ended by CR
    const auto r = Er7Reader::parse(m);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->segmentIds(), QStringList({"MSH", "RF1", "PRD", "PID", "AL1", "OBR", "OBX"}));
}

// The reader numbers MSH fields the standard way: the field separator itself is MSH-1, so MSH-2 is
// the encoding characters. component() returns unescaped text, so kPatient.name, which holds every
// delimiter, is expected whole in PID-5.1. The observation is the FT text type, so its CR LF comes
// back as LF in OBX-5.
TEST(ReferralMessage, EveryNamedFieldReadsBack) {
    const auto r =
        Er7Reader::parse(buildReferralMessage(kPatient, kParties, QStringLiteral("26121310040500000001"), kTime));
    ASSERT_TRUE(r);
    const struct {
        const char* segment;
        int field;
        int component;
        QString value;
    } cases[] = {
        {"MSH", 1, 1, QStringLiteral("|")},
        {"MSH", 2, 1, QStringLiteral("^~\\&")},
        {"MSH", 3, 1, QStringLiteral("Tolvane")},
        {"MSH", 4, 1, kParties.sendingFacility},
        {"MSH", 5, 1, kParties.receivingApplication},
        {"MSH", 6, 1, kParties.receivingFacility},
        {"MSH", 7, 1, QStringLiteral("20261213180405+0800")},
        {"MSH", 9, 1, QStringLiteral("REF")},
        {"MSH", 9, 2, QStringLiteral("I12")},
        {"MSH", 9, 3, QStringLiteral("REF_I12")},
        {"MSH", 10, 1, QStringLiteral("26121310040500000001")},
        {"MSH", 11, 1, QStringLiteral("P")},
        {"MSH", 12, 1, QStringLiteral("2.4")},
        {"MSH", 15, 1, QStringLiteral("AL")},
        {"MSH", 16, 1, QStringLiteral("NE")},
        {"MSH", 18, 1, QStringLiteral("UNICODE UTF-8")},
        {"RF1", 1, 1, QStringLiteral("P")},
        {"RF1", 2, 1, QStringLiteral("S")},
        {"RF1", 2, 2, QStringLiteral("Stat")},
        {"RF1", 3, 1, QStringLiteral("Med")},
        {"RF1", 6, 1, QStringLiteral("26121310040500000001")},
        {"RF1", 6, 2, QStringLiteral("er-desk-1")},
        {"RF1", 10, 1, QStringLiteral("O")},
        {"PRD", 1, 1, QStringLiteral("RP")},
        {"PRD", 2, 1, kParties.providerName},
        {"PRD", 7, 1, kParties.providerId},
        {"PID", 1, 1, QStringLiteral("1")},
        {"PID", 3, 1, kPatient.id},
        {"PID", 3, 4, QStringLiteral("TPE&HOSP")},
        {"PID", 3, 5, QStringLiteral("MR")},
        {"PID", 5, 1, kPatient.name},
        {"PID", 8, 1, QStringLiteral("F")},
        {"PID", 13, 1, kPatient.phone},
        {"AL1", 1, 1, QStringLiteral("1")},
        {"AL1", 2, 1, QStringLiteral("DA")},
        {"AL1", 3, 2, kPatient.allergyDescription},
        {"AL1", 4, 1, QStringLiteral("MO")},
        {"OBR", 1, 1, QStringLiteral("1")},
        {"OBX", 1, 1, QStringLiteral("1")},
        {"OBX", 2, 1, QStringLiteral("FT")},
        {"OBX", 5, 1, QStringLiteral("頭痛\n胃痛, etc.")},
        {"OBX", 11, 1, QStringLiteral("F")},
    };
    // Each failure is tagged with its location, for example "PID-5.1".
    for (const auto& c : cases)
        EXPECT_EQ(r->component(QString::fromLatin1(c.segment), c.field, c.component), c.value)
            << c.segment << '-' << c.field << '.' << c.component;
    // Fields the structure leaves empty stay empty, so nothing is shifted.
    for (const int empty : {8, 13, 14, 17}) EXPECT_EQ(r->field(QStringLiteral("MSH"), empty), QString()) << empty;
}

// If written raw, the CR in the name would end PID and start a forged OBX segment. The count of
// one OBX shows the text stayed inside its field.
TEST(ReferralMessage, FieldTextCannotAddSegmentsOrFields) {
    Patient p = kPatient;
    p.name = QStringLiteral("x\rOBX|9|ST|||injected");
    p.phone = QStringLiteral("1\x1c\r");
    const auto r = Er7Reader::parse(buildReferralMessage(p, kParties, QStringLiteral("1"), kTime));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->segmentIds().count(QStringLiteral("OBX")), 1);
    // PID-5 and PID-13 are not text types: a line break is a space there.
    EXPECT_EQ(r->component(QStringLiteral("PID"), 5, 1), QStringLiteral("x OBX|9|ST|||injected"));
    // The 0x1C byte survives as text after unescaping, while the trailing CR, a line break in a
    // non-text field, becomes a space.
    EXPECT_EQ(r->component(QStringLiteral("PID"), 13, 1), QStringLiteral("1\x1c "));
}

// "-" means a cleared field: phone and observation become empty, and the allergy description
// leaves both AL1-3 components empty. Severity and gender fall to U through the code tables. The
// configured priority "R" is written with its text "Routine", and ID type "PI" replaces the
// default.
TEST(ReferralMessage, ClearedFieldsAreEmptyAndConfiguredCodesAreUsed) {
    Patient p = kPatient;
    p.phone = p.observation = p.allergyDescription = p.allergySeverity = p.gender = QStringLiteral("-");
    ReferralParties parties = kParties;
    parties.priority = QStringLiteral("R");
    parties.patientIdType = QStringLiteral("PI");
    const auto r = Er7Reader::parse(buildReferralMessage(p, parties, QStringLiteral("1"), kTime));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->field(QStringLiteral("PID"), 13), QString());
    EXPECT_EQ(r->field(QStringLiteral("OBX"), 5), QString());
    EXPECT_EQ(r->field(QStringLiteral("AL1"), 3), QStringLiteral("^"));  // no allergy named "-"
    EXPECT_EQ(r->component(QStringLiteral("AL1"), 4, 1), QStringLiteral("U"));
    EXPECT_EQ(r->component(QStringLiteral("PID"), 8, 1), QStringLiteral("U"));
    EXPECT_EQ(r->component(QStringLiteral("RF1"), 2, 1), QStringLiteral("R"));
    EXPECT_EQ(r->component(QStringLiteral("RF1"), 2, 2), QStringLiteral("Routine"));
    EXPECT_EQ(r->component(QStringLiteral("PID"), 3, 5), QStringLiteral("PI"));
}

// AL1-3 and PID-5.1 are cut to 250 characters (300 to 250, 260 to 250), while the 1000-character
// FT observation is kept whole. The emoji occupies two UTF-16 units at positions 249 and 250, so a
// cut at 250 drops it entirely and leaves the 249 digits.
TEST(ReferralMessage, OverlongFieldsAreCutAtTheV24Maximum) {
    Patient p = kPatient;
    p.allergyDescription = QString(300, u'a');
    p.name = QString(260, u'n');
    p.observation = QString(1000, u'o');  // FT: far below its maximum
    // A cut never leaves half a surrogate pair.
    p.phone = QString(249, u'1') + QStringLiteral("😀");
    const auto r = Er7Reader::parse(buildReferralMessage(p, kParties, QStringLiteral("1"), kTime));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->field(QStringLiteral("AL1"), 3).size(), 250);
    EXPECT_EQ(r->component(QStringLiteral("PID"), 5, 1), QString(250, u'n'));
    EXPECT_EQ(r->component(QStringLiteral("OBX"), 5, 1), p.observation);
    EXPECT_EQ(r->component(QStringLiteral("PID"), 13, 1), QString(249, u'1'));
}

// referralProblem returns an empty string when the referral can be sent, otherwise the reason. A
// value of "-" or blank after trimming (" - " included) counts as missing. The ID is checked
// first, so when both are missing only the ID is reported.
TEST(ReferralMessage, IdAndNameMustBeGiven) {
    const struct {
        const char* id;
        const char* name;
        const char* problem;
    } cases[] = {
        {"A1", "Wendo", ""},
        {"", "Wendo", "cannot send the referral: the patient has no ID"},
        {"-", "Wendo", "cannot send the referral: the patient has no ID"},
        {" - ", "Wendo", "cannot send the referral: the patient has no ID"},
        {"A1", "-", "cannot send the referral: the patient has no name"},
        {"A1", "  ", "cannot send the referral: the patient has no name"},
        {"-", "-", "cannot send the referral: the patient has no ID"},
    };
    for (const auto& c : cases) {
        Patient p = kPatient;
        p.id = QString::fromUtf8(c.id);
        p.name = QString::fromUtf8(c.name);
        EXPECT_EQ(referralProblem(p), QString::fromUtf8(c.problem)) << c.id << " / " << c.name;
    }
}

// These are refused: empty input, input not starting with MSH, MSH with no separator, fewer than
// four encoding characters, and more than five ("^~\&XY" is six).
TEST(Er7Reader, RefusesWhatIsNotAMessage) {
    for (const char* bad : {"", "PID|1", "MSH", "MSH|^~", "MSH|^~\\&XY|"})
        EXPECT_FALSE(Er7Reader::parse(QByteArray(bad))) << bad;
    // v2.7's fifth encoding character (truncation) is read past.
    const auto v27 = Er7Reader::parse("MSH|^~\\&#|APP|FAC\rMSA|AA|ID1\r");
    ASSERT_TRUE(v27);
    EXPECT_EQ(v27->field(QStringLiteral("MSH"), 2), QStringLiteral("^~\\&#"));
    EXPECT_EQ(v27->field(QStringLiteral("MSH"), 3), QStringLiteral("APP"));
    EXPECT_EQ(v27->component(QStringLiteral("MSA"), 2, 1), QStringLiteral("ID1"));
    // The delimiters come from the message itself: the character after MSH is the field separator,
    // and the next four are component, repetition, escape and subcomponent. LF is accepted as a
    // segment end. In "x@y$z*w", "*w" is a second repetition, so component 2 of the first
    // repetition is "y$z", whose second subcomponent is "z".
    const auto r = Er7Reader::parse("MSH#@*!$#A#B\nPID#1#x@y$z*w");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->field(QStringLiteral("MSH"), 1), QStringLiteral("#"));
    EXPECT_EQ(r->field(QStringLiteral("MSH"), 3), QStringLiteral("A"));
    EXPECT_EQ(r->component(QStringLiteral("PID"), 2, 2), QStringLiteral("y$z"));
    EXPECT_EQ(r->subcomponent(QStringLiteral("PID"), 2, 2, 2), QStringLiteral("z"));
    // A field past the last one present reads as empty rather than failing.
    EXPECT_EQ(r->field(QStringLiteral("PID"), 7), QString());
}

}  // namespace
}  // namespace tolvane::hl7
