// SPDX-License-Identifier: GPL-3.0-or-later

#include "tools/tolvane-demo/skype_buttons.h"

#include "app/servermain.h"

#include <QPushButton>
#include <QTimer>

namespace tolvane {

// Clicks Button1 at once, then polls every 100 ms; Button2 is clicked on the first tick that sees
// Attached(), or on the hundredth tick without it, about ten seconds in.
void pressSkypeButtons(TfrmServer& window) {
    window.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    auto* poll = new QTimer(&window);
    // Shared so the count survives across ticks.
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, waited] {
        if (!window.skypeControl().Attached() && ++*waited < 100) return;
        poll->stop();
        // deleteLater, not delete, since this lambda runs inside the timer's own timeout signal.
        poll->deleteLater();
        window.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    });
    poll->start(100);
}

}  // namespace tolvane
