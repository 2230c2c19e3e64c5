// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/er7_text.h"

#include <QByteArray>

namespace tolvane::hl7 {

QString escapeText(QStringView text, LineBreaks breaks) {
    const QStringView lineBreak = breaks == LineBreaks::Keep ? QStringView(u"\\.br\\") : QStringView(u" ");
    QString out;
    // Reserves an eighth more room for escapes; the string grows past that as needed.
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
            case u'|':
                out += u"\\F\\";
                break;
            case u'^':
                out += u"\\S\\";
                break;
            case u'&':
                out += u"\\T\\";
                break;
            case u'~':
                out += u"\\R\\";
                break;
            case u'\\':
                out += u"\\E\\";
                break;
            case u'\r':
                // Skipping the LF makes CR LF one break, while a lone CR or a lone LF each make
                // one too.
                if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;  // CR LF is one break
                out += lineBreak;
                break;
            case u'\n':
                out += lineBreak;
                break;
            default:
                // Other control characters and DEL become two uppercase hex digits; a tab (0x09)
                // gives \X09\. Characters from 0x80 up pass unchanged.
                if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                    out += QStringLiteral("\\X%1\\").arg(c.unicode(), 2, 16, QChar(u'0')).toUpper();
                else
                    out += c;
        }
    }
    return out;
}

namespace {
// \Xhhhh..\: pairs of hex digits, bytes of the message's (UTF-8) text.
QString fromHex(QStringView digits) {
    // An odd count cannot spell whole bytes and gives nothing.
    if (digits.size() % 2 != 0) return {};
    const QByteArray bytes = QByteArray::fromHex(digits.toLatin1());
    // When fromHex yields fewer bytes than the digits spell, some were not hex digits, and the
    // sequence gives nothing.
    if (bytes.size() * 2 != digits.size()) return {};
    return QString::fromUtf8(bytes);
}
}  // namespace

QString unescapeText(QStringView text, const Er7Delimiters& d) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != d.escape) {
            out += c;
            ++i;
            continue;
        }
        // The sequence runs to the next escape character, and its name is the text between the
        // two.
        const qsizetype end = text.indexOf(d.escape, i + 1);
        if (end < 0) {  // an unterminated sequence: kept as it stands
            out += text.mid(i);
            break;
        }
        const QStringView seq = text.mid(i + 1, end - i - 1);
        // Example: "a\F\b" gives "a|b" with the message's own field separator. A sequence matching
        // none of these, or an empty one from two adjacent escapes, adds nothing.
        if (seq == u"F")
            out += d.field;
        else if (seq == u"S")
            out += d.component;
        else if (seq == u"T")
            out += d.subcomponent;
        else if (seq == u"R")
            out += d.repetition;
        else if (seq == u"E")
            out += d.escape;
        else if (seq == u".br")
            out += u'\n';
        else if (seq.startsWith(u'X'))
            out += fromHex(seq.mid(1));
        // Resumes after the closing escape character.
        i = end + 1;
    }
    return out;
}

}  // namespace tolvane::hl7
