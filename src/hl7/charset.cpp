// SPDX-License-Identifier: GPL-3.0-or-later

#include "hl7/charset.h"

#include "common/error.h"
#include "record/big5_text.h"

#include <QStringList>

#include <array>

namespace tolvane::hl7 {

namespace {
struct Known {
    Charset charset;
    const char* code;
};
// The order matters: decodeMessage tries the charsets in this order, with UTF-8 first, and
// charsetCode returns a charset's first code here.
constexpr std::array<Known, 5> kKnown{{{Charset::UnicodeUtf8, "UNICODE UTF-8"},
                                       {Charset::Unicode, "UNICODE"},
                                       {Charset::Big5, "BIG-5"},
                                       {Charset::Ascii, "ASCII"},
                                       {Charset::Latin1, "8859/1"}}};

// A case-insensitive exact match; callers trim first when needed.
std::optional<Charset> charsetOf(const QString& code) {
    for (const Known& k : kKnown)
        if (code.compare(QLatin1String(k.code), Qt::CaseInsensitive) == 0) return k.charset;
    return std::nullopt;
}

// ASCII is decoded as Latin-1 so bytes above 0x7F still decode; UNICODE is decoded as UTF-8.
QString decodeAs(const QByteArray& bytes, Charset charset) {
    switch (charset) {
        case Charset::Big5:
            return fromBig5(bytes);
        case Charset::Ascii:
        case Charset::Latin1:
            return QString::fromLatin1(bytes);
        case Charset::UnicodeUtf8:
        case Charset::Unicode:
            break;
    }
    return QString::fromUtf8(bytes);
}

// MSH-18 of the header as `text` reads it.
QString msh18(const QString& text) {
    // The header is the first line, cut at CR or LF.
    const QString header = text.section(u'\r', 0, 0).section(u'\n', 0, 0);
    // header[3] is MSH-1, the field separator; value(17) gives empty when there are fewer fields.
    // The first component is cut at MSH-2's first character, or at '^' when the header is just
    // "MSH" plus the separator.
    if (header.size() < 4 || !header.startsWith(u"MSH")) return {};
    // MSH-1 is the separator itself: MSH-18 is the 17th field after "MSH".
    return header.split(header[3]).value(17).section(header.size() > 4 ? header[4] : u'^', 0, 0).trimmed();
}
}  // namespace

Charset parseCharset(const QString& text) {
    // On failure, the error lists all five accepted codes.
    if (const std::optional<Charset> c = charsetOf(text.trimmed())) return *c;
    QStringList codes;
    for (const Known& k : kKnown) codes << QLatin1String(k.code);
    throw Error((QStringLiteral("not one of ") + codes.join(QStringLiteral(", "))).toStdString());
}

QString charsetCode(Charset charset) {
    for (const Known& k : kKnown)
        if (k.charset == charset) return QLatin1String(k.code);
    return {};
}

CharsetEncoder::CharsetEncoder(Charset charset)
    : charset_(charset), big5_(charset == Charset::Big5 ? std::make_unique<Big5Encoder>() : nullptr) {}
CharsetEncoder::~CharsetEncoder() = default;

// Surrogate pairs are joined into one code point, and a lone surrogate fails. One unencodable
// character fails the whole text: ASCII needs < 0x80, Latin-1 < 0x100, Big5 whatever Big5Encoder
// accepts, and UTF-8 takes everything.
std::optional<QByteArray> CharsetEncoder::encode(QStringView text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (text[i].isSurrogate()) {
            return std::nullopt;
        }
        switch (charset_) {
            case Charset::Ascii:
                if (c >= 0x80) return std::nullopt;
                out += char(c);
                break;
            case Charset::Latin1:
                if (c >= 0x100) return std::nullopt;
                out += char(c);
                break;
            case Charset::Big5:
                if (const std::optional<QByteArray> b = big5_->encode(c))
                    out += *b;
                else
                    return std::nullopt;
                break;
            case Charset::UnicodeUtf8:
            case Charset::Unicode:
                out += QString::fromUcs4(&c, 1).toUtf8();
                break;
        }
    }
    return out;
}

// Each character, with a surrogate pair as one, is encoded on its own, and the first that fails is
// returned: "aé" in ASCII gives "é". Nothing is returned when all of them encode.
std::optional<QString> unencodable(QStringView text, Charset charset) {
    CharsetEncoder encoder(charset);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        if (!encoder.encode(text.mid(i, n))) return text.mid(i, n).toString();
        i += n - 1;
    }
    return std::nullopt;
}

// Each known charset decodes the whole message, and that decoding is kept when its MSH-18 names
// the same charset. Latin-1 bytes marked "8859/1" fail the UTF-8, UNICODE, BIG-5 and ASCII passes
// and match on Latin-1. With no match, including an empty MSH-18, the message is decoded as UTF-8.
QString decodeMessage(const QByteArray& message) {
    for (const Known& k : kKnown) {
        const QString text = decodeAs(message, k.charset);
        if (charsetOf(msh18(text)) == k.charset) return text;
    }
    return QString::fromUtf8(message);
}

}  // namespace tolvane::hl7
