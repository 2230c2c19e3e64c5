// SPDX-License-Identifier: GPL-3.0-or-later

#include "record/big5_text.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace tolvane {
namespace {

// An iconv conversion descriptor, closed on scope exit.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t raw() const { return cd_; }
    void reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

    // Converts all of in; returns false (and leaves out untouched) when any
    // of it cannot be converted.
    bool convert(const char* in, size_t inLen, QByteArray& out) {
        reset();
        char buffer[64];
        char* src = const_cast<char*>(in);
        size_t srcLeft = inLen;
        QByteArray result;
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            const int error = errno;  // before append(), which may change it
            result.append(buffer, static_cast<qsizetype>(dst - buffer));
            if (rc == static_cast<size_t>(-1) && error != E2BIG) return false;
        }
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
        result.append(buffer, static_cast<qsizetype>(dst - buffer));
        out = result;
        return true;
    }

private:
    iconv_t cd_;
};

bool allowedInXml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void appendReference(QByteArray& out, char32_t c) {
    out += "&#x";
    out += QByteArray::number(static_cast<uint>(c), 16).toUpper();
    out += ';';
}

}  // namespace

struct Big5Encoder::Descriptors {
    Iconv toBig5{"BIG5", "UTF-32LE"};
    Iconv fromBig5{"UTF-32LE", "BIG5"};
};

// Opening a pair of descriptors costs more than composing a whole record of
// ASCII (glibc looks its conversion modules up each time): they are opened at
// the first character that needs them.
Big5Encoder::Big5Encoder() = default;
Big5Encoder::~Big5Encoder() = default;

std::optional<QByteArray> Big5Encoder::encode(char32_t c) {
    if (c < 0x80) return QByteArray(1, static_cast<char>(c));
    if (!d_) d_ = std::make_unique<Descriptors>();
    if (!d_->toBig5.valid() || !d_->fromBig5.valid()) return std::nullopt;
    // Big5 only where the bytes read back as the same character.
    const char unit[4] = {char(c & 0xFF), char((c >> 8) & 0xFF), char((c >> 16) & 0xFF), 0};
    QByteArray encoded, decoded;
    if (d_->toBig5.convert(unit, 4, encoded) && !encoded.isEmpty() &&
        d_->fromBig5.convert(encoded.constData(), size_t(encoded.size()), decoded) && decoded.size() == 4 &&
        std::memcmp(decoded.constData(), unit, 4) == 0)
        return encoded;
    return std::nullopt;
}

QByteArray big5XmlText(QStringView text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    // One encoder a thread, kept: the record is composed every second.
    thread_local Big5Encoder big5;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (!allowedInXml(c)) continue;  // lone surrogates included
        if (c < 0x80) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                // A pasted line break stays in the field; as a reference it keeps
                // the record on one line and reaches the reader unnormalised.
                case '\r':
                case '\n':
                    appendReference(out, c);
                    break;
                default:
                    out += static_cast<char>(c);
            }
            continue;
        }
        // Any other character Big5 cannot hold is kept as a reference.
        if (const std::optional<QByteArray> bytes = big5.encode(c))
            out += *bytes;
        else
            appendReference(out, c);
    }
    return out;
}

QString fromBig5(QByteArrayView bytes) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    Iconv toUtf16("UTF-16LE", "BIG5");
#else
    Iconv toUtf16("UTF-16BE", "BIG5");
#endif
    if (!toUtf16.valid()) return QString::fromLatin1(bytes);
    QString out;
    out.reserve(bytes.size());
    toUtf16.reset();
    // Convert runs; a byte sequence that is not Big5 gives U+FFFD and is
    // skipped one byte at a time.
    char* src = const_cast<char*>(bytes.data());
    size_t left = size_t(bytes.size());
    while (left > 0) {
        char16_t buffer[256];
        char* dst = reinterpret_cast<char*>(buffer);
        size_t dstLeft = sizeof buffer;
        const size_t rc = iconv(toUtf16.raw(), &src, &left, &dst, &dstLeft);
        const int saved = errno;
        out.append(QStringView(buffer, (reinterpret_cast<char16_t*>(dst) - buffer)));
        if (rc == static_cast<size_t>(-1) && saved != E2BIG) {
            out.append(QChar::ReplacementCharacter);
            ++src;
            --left;
            toUtf16.reset();
        }
    }
    return out;
}

}  // namespace tolvane
