// SPDX-License-Identifier: GPL-3.0-or-later
// A status line as a screen reader meets it: the label's accessible name
// says which line it is ("Skype status"), its accessible description holds
// what it says now, and each change of that text is announced.
#pragma once

#include <QString>

class QLabel;

namespace tolvane {

// Shows `shown` on the line; `full` is the whole text when `shown` is cut
// to fit (empty: `shown` is whole). Screen readers get the whole text.
void showStatusLine(QLabel& line, const QString& shown, const QString& full = QString());

}  // namespace tolvane
