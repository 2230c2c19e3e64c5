// SPDX-License-Identifier: GPL-3.0-or-later
// Text inside an ER7 (pipe-delimited) HL7 v2 message: HL7's escape
// sequences for the delimiters, line breaks and control characters.
#pragma once

#include <QString>
#include <QStringView>

namespace tolvane::hl7 {

// The delimiters of a message, as MSH-1 and MSH-2 declare them. Messages
// written here always use the standard set "|^~\&".
struct Er7Delimiters {
    QChar field = u'|';
    QChar component = u'^';
    QChar repetition = u'~';
    QChar escape = u'\\';
    QChar subcomponent = u'&';
};

// What a line break becomes: \.br\ in the text types (FT, TX), which keep
// lines; a space in every other type, where a receiver would show \.br\ as
// it stands or refuse the field.
enum class LineBreaks { Keep, Space };

// A field text as it goes into a message with the standard delimiters:
// | ^ & ~ \ become \F\ \S\ \T\ \R\ \E\, each line break (CR LF, CR or LF)
// becomes \.br\ (or a space), and any other control character becomes
// \Xhh\. A raw CR would end the segment, and a raw 0x1C 0x0D the MLLP frame,
// so no byte of the text can change the message's structure.
QString escapeText(QStringView text, LineBreaks breaks = LineBreaks::Keep);

// The reverse, for texts received (an ACK's MSA-3 or ERR): delimiters back,
// \.br\ as LF, \Xhh..\ as the UTF-8 bytes it spells; highlighting and other
// sequences are dropped.
QString unescapeText(QStringView text, const Er7Delimiters& delimiters = {});

}  // namespace tolvane::hl7
