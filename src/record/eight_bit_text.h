// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program's 8-bit text meets Qt's Unicode strings: the one place
// that says which encoding each kind of text uses.
//
// The original program kept all text as bytes in the system's 8-bit code
// page. Here the choices are:
// - The referral record declares encoding='BIG5', so its field texts are
//   written in Big5 (big5_text.h), and the record view shows those bytes read
//   back as Big5.
// - Skype names (what the window dials) and the lines of the dial history
//   are in Qt's local 8-bit encoding, which on Linux is UTF-8 whatever the
//   locale says: what the Skype client stand-in, the terminal and any editor
//   of the file expect today.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace tolvane::eightbit {

// A patient field's text as the record's XML character data, in Big5.
QByteArray recordField(QStringView text);

// The record's bytes as the record view shows them. Bytes that are not Big5
// become U+FFFD.
QString recordView(QByteArrayView record);

// The name box's text as the Skype name that is dialled and stored.
QByteArray skypeName(QStringView text);

// A text the Skype client sent (a call partner's name, an error's words) as
// the window shows it; bytes not valid in the local encoding become U+FFFD.
QString skypeText(QByteArrayView text);

// A dial history line as the name box lists it. Bytes that are not valid in
// the local encoding become U+FFFD; the file's bytes stay as they are.
QString historyLine(QByteArrayView line);

}  // namespace tolvane::eightbit
