// SPDX-License-Identifier: GPL-3.0-or-later

#include "record/eight_bit_text.h"

#include "record/big5_text.h"

namespace tolvane::eightbit {

// Both functions go straight to big5_text, so the record's fields and its view share one Big5
// conversion.
QByteArray recordField(QStringView text) { return big5XmlText(text); }

QString recordView(QByteArrayView record) { return fromBig5(record); }

}  // namespace tolvane::eightbit
