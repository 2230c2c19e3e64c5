// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window's 8-bit texts meet Qt's Unicode strings.
//
// The original program kept all text as bytes in the system's 8-bit code
// page. Skype names (what the window dials) and the lines of the dial history
// are in Qt's local 8-bit encoding, which on Linux is UTF-8 whatever the
// locale says: what the Skype client stand-in, the terminal and any editor of
// the file expect today. The record's Big5 texts are in
// record/eight_bit_text.h.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace tolvane::eightbit {

// The name box's text as the Skype name that is dialled and stored.
QByteArray skypeName(QStringView text);

// A text the Skype client sent (a call partner's name, an error's words) as
// the window shows it; bytes not valid in the local encoding become U+FFFD.
QString skypeText(QByteArrayView text);

// A dial history line as the name box lists it. Bytes that are not valid in
// the local encoding become U+FFFD; the file's bytes stay as they are.
QString historyLine(QByteArrayView line);

}  // namespace tolvane::eightbit
