// SPDX-License-Identifier: GPL-3.0-or-later
// Text of the referral record as Big5 bytes: the record declares
// encoding='BIG5', so every text put into it is written in Big5 (glibc
// iconv), made safe as XML character data, and nothing typed is lost.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace tolvane {

// The text as XML character data in Big5:
// - '&', '<' and '>' become "&amp;", "&lt;" and "&gt;";
// - CR and LF become "&#xD;" and "&#xA;", so the record stays one line;
// - characters that XML 1.0 forbids (controls other than TAB, LF and CR,
//   U+FFFE, U+FFFF, unpaired surrogates) are left out;
// - a character that Big5 cannot hold becomes a numeric character reference
//   in upper-case hexadecimal, such as "&#xE9;".
QByteArray big5XmlText(QStringView text);

// Big5 bytes read back as text (what a Big5 reader sees). A byte sequence
// that is not Big5 becomes U+FFFD.
QString fromBig5(QByteArrayView bytes);

}  // namespace tolvane
