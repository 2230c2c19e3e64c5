// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/status_line.h"

#include <QLabel>

namespace tolvane {

void showStatusLine(QLabel& line, const QString& shown, const QString& full) {
    if (line.text() != shown) line.setText(shown);
    const QString whole = full.isEmpty() ? shown : full;
    // Announces the change itself (QAccessible::DescriptionChanged).
    if (line.accessibleDescription() != whole) line.setAccessibleDescription(whole);
}

}  // namespace tolvane
