// SPDX-License-Identifier: GPL-3.0-or-later
// The record view RichEdit1 takes every tick's record, but lays it out only
// where it can be seen: laying out a document nobody looks at (a minimised
// window, the other page shown, no display) was most of the idle program's
// work. The record service never reads the view; it serves what the tick
// published.
#pragma once

#include <QByteArray>
#include <QObject>

class QPlainTextEdit;

namespace tolvane {

class RecordView : public QObject {
    Q_OBJECT
public:
    // Watches `view` and its window; lives as long as the view.
    explicit RecordView(QPlainTextEdit& view);

    // The last composed record (8-bit bytes); goes into the view now if it
    // can be seen and differs from what the view holds, else as soon as the
    // view comes into sight.
    void show(const QByteArray& record);
    // Whether anyone can see the view: shown, on the current page, and its
    // window not minimised.
    bool seen() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bringUpToDate();

    QPlainTextEdit& view_;
    QByteArray latest_;
    // What the view holds; empty while it holds its stored line.
    QByteArray inView_;
};

}  // namespace tolvane
