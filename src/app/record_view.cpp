// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/record_view.h"

#include "record/eight_bit_text.h"

#include <QEvent>
#include <QPlainTextEdit>

namespace tolvane {

RecordView::RecordView(QPlainTextEdit& view) : QObject(&view), view_(view) {
    // Show: the window opens or comes back from minimised, or the view's
    // page is brought to the front. A window restored without showing
    // anything anew says so only by its state.
    view_.installEventFilter(this);
    view_.window()->installEventFilter(this);
}

void RecordView::show(const QByteArray& record) {
    latest_ = record;
    if (seen()) bringUpToDate();
}

bool RecordView::seen() const { return view_.isVisible() && !view_.window()->isMinimized(); }

bool RecordView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == &view_ && event->type() == QEvent::Show) ||
        (watched == view_.window() && event->type() == QEvent::WindowStateChange))
        if (seen()) bringUpToDate();
    return QObject::eventFilter(watched, event);
}

void RecordView::bringUpToDate() {
    // Nothing new since the view last took a record (it came back into sight
    // between two ticks, or the timestamp's format hides the seconds): nothing
    // to lay out.
    if (latest_ == inView_) return;
    view_.setPlainText(eightbit::recordView(latest_));
    inView_ = latest_;
}

}  // namespace tolvane
