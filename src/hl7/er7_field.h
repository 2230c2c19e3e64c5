// SPDX-License-Identifier: GPL-3.0-or-later
// A text as one field (or component) of an outgoing message: escaped
// (er7_text.h), in the message's character set, and no longer than the
// field's v2.4 maximum, counted in bytes after escaping, the strictest way
// engines count.
#pragma once

#include "hl7/charset.h"
#include "hl7/er7_text.h"

#include <QByteArray>
#include <QStringView>

namespace tolvane::hl7 {

// The field's bytes. Longer texts are cut before the first character (or
// escape sequence, or CR LF) that would pass `maxBytes`, so a cut never
// splits one, and the log names `field`. Throws tolvane::Error ("cannot
// send the referral: FIELD holds "X", which CHARSET cannot hold") when the
// set cannot hold a character: nothing is replaced unseen.
QByteArray encodeField(QStringView text, qsizetype maxBytes, CharsetEncoder& encoder, const QString& field,
                       LineBreaks breaks = LineBreaks::Space);

}  // namespace tolvane::hl7
