// SPDX-License-Identifier: GPL-3.0-or-later
// The anchor of the idle benchmark: a bare Qt window with a one-second timer
// whose tick does nothing, the least a program woken once a second costs.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(739, 478);
    window.show();
    QTimer tick;
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, &window, [] {});
    tick.start();
    return app.exec();
}
