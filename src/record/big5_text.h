// SPDX-License-Identifier: GPL-3.0-or-later
// Text of the referral record as Big5 bytes: the record declares
// encoding='BIG5', so every text put into it is written in Big5 (glibc
// iconv), made safe as XML character data, and nothing typed is lost.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace tolvane {

// The text as XML character data in Big5:
// - '&', '<' and '>' become "&amp;", "&lt;" and "&gt;";
// - CR and LF become "&#xD;" and "&#xA;", so the record stays one line;
// - characters that XML 1.0 forbids (controls other than TAB, LF and CR,
//   U+FFFE, U+FFFF, unpaired surrogates) are left out;
// - a character that Big5 cannot hold becomes a numeric character reference
//   in upper-case hexadecimal, such as "&#xE9;".
QByteArray big5XmlText(QStringView text);

// Single characters as Big5 bytes (glibc iconv), for every writer of Big5
// text: the record, and HL7 messages sent in Big5.
class Big5Encoder {
public:
    Big5Encoder();
    ~Big5Encoder();
    Big5Encoder(const Big5Encoder&) = delete;
    Big5Encoder& operator=(const Big5Encoder&) = delete;
    // The character's Big5 bytes (ASCII as itself), or nothing when Big5
    // cannot hold it: only bytes that read back as the same character count.
    std::optional<QByteArray> encode(char32_t c);

private:
    struct Descriptors;
    std::unique_ptr<Descriptors> d_;
};

// Big5 bytes read back as text (what a Big5 reader sees). A byte sequence
// that is not Big5 becomes U+FFFD.
QString fromBig5(QByteArrayView bytes);

}  // namespace tolvane
