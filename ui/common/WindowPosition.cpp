/*
 * Reads a window's rectangle for storing and puts a stored one back, corrected to fit the screen
 * that holds its top-left corner.
 */
#include "WindowPosition.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {
constexpr int kMinWindowSide = 10;
}

QRect getWindowPosition(QWidget* widget) { return widget ? widget->geometry() : QRect(); }

void AdjustWindowPosition(QWidget* widget, QRect* stored) {
    if (!widget || !stored || stored->isNull()) return;
    QScreen* screen = QGuiApplication::screenAt(stored->topLeft());
    if (!screen) return;
    const QRect area = screen->geometry();
    QRect rect = *stored;
    rect.setWidth(qMax(rect.width(), kMinWindowSide));
    rect.setHeight(qMax(rect.height(), kMinWindowSide));
    // Touching an edge already counts as outside: on a 1920 x 1080 screen at 0,0 a window with
    // left 0 is centred. One of 3000 x 500 there becomes 960 x 500, then centred.
    const bool strictlyInside = rect.left() > area.left() && rect.top() > area.top() &&
                                rect.right() < area.right() && rect.bottom() < area.bottom();
    if (!strictlyInside) {
        if (rect.width() > area.width()) rect.setWidth(area.width() / 2);
        if (rect.height() > area.height()) rect.setHeight(area.height() / 2);
        rect.moveCenter(area.center());
    }
    widget->setGeometry(rect);
    *stored = rect;  // the caller saves what is shown
}
