// SPDX-License-Identifier: GPL-3.0-or-later
// Where the record's 8-bit text meets Qt's Unicode strings.
//
// The original program kept all text as bytes in the system's 8-bit code
// page. The referral record declares encoding='BIG5', so its field texts are
// written in Big5 (big5_text.h), and the record view shows those bytes read
// back as Big5. The window's own 8-bit texts (Skype names, the dial history)
// are in station/eight_bit_names.h.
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

}  // namespace tolvane::eightbit
