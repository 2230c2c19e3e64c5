// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/status_line.h"

#include <QAccessible>
#include <QLabel>

namespace tolvane {

void showStatusLine(QLabel& line, const QString& shown, const QString& full) {
    if (line.text() != shown) line.setText(shown);
    const QString whole = full.isEmpty() ? shown : full;
    if (line.accessibleDescription() == whole) return;
    line.setAccessibleDescription(whole);
    QAccessibleEvent changed(&line, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

}  // namespace tolvane
