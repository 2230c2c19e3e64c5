// SPDX-License-Identifier: GPL-3.0-or-later

#include "station/eight_bit_names.h"

namespace tolvane::eightbit {

QByteArray skypeName(QStringView text) { return text.toLocal8Bit(); }

// Decodes with QString::fromLocal8Bit, the reverse of skypeName.
QString skypeText(QByteArrayView text) { return QString::fromLocal8Bit(text); }

// The same conversion as skypeText.
QString historyLine(QByteArrayView line) { return QString::fromLocal8Bit(line); }

}  // namespace tolvane::eightbit
