// SPDX-License-Identifier: GPL-3.0-or-later
// The character set of a message (MSH-18, table 0211): which bytes its text
// goes out as, and how a message received is read back.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace tolvane {
class Big5Encoder;
}

namespace tolvane::hl7 {

enum class Charset {
    UnicodeUtf8,  // "UNICODE UTF-8" (v2.5's code; what engines expect today)
    Unicode,      // "UNICODE", v2.4's code, sent as UTF-8 as engines read it
    Big5,         // "BIG-5"
    Ascii,        // "ASCII"
    Latin1,       // "8859/1"
};

// One of the codes above, as MSH-18 spells it (letters in any case).
// Throws tolvane::Error naming the value and the codes otherwise.
Charset parseCharset(const QString& text);
// The code for MSH-18.
QString charsetCode(Charset charset);

// Characters into the set's bytes; Big5 through the record's encoder.
class CharsetEncoder {
public:
    explicit CharsetEncoder(Charset charset);
    ~CharsetEncoder();
    CharsetEncoder(const CharsetEncoder&) = delete;
    CharsetEncoder& operator=(const CharsetEncoder&) = delete;
    Charset charset() const { return charset_; }
    // The bytes of `text`, or nothing when the set cannot hold one of its
    // characters (a lone surrogate is no character in any set).
    std::optional<QByteArray> encode(QStringView text);

private:
    Charset charset_;
    std::unique_ptr<Big5Encoder> big5_;
};

// The first character of `text` the set cannot hold, or nothing.
std::optional<QString> unencodable(QStringView text, Charset charset);

// A message's bytes as text, in the set its MSH-18 names (UTF-8 when it
// names none or one not above). MSH-18 is found by reading the header in
// each set in turn, since a Big5 byte may look like a delimiter.
QString decodeMessage(const QByteArray& message);

}  // namespace tolvane::hl7
