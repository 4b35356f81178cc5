#include "slideback.h"

#include <QPainter>

namespace {
constexpr int kPerMille = 1000;
const QColor kBack(0x9E, 0x98, 0x80);
const QColor kSelection(255, 255, 255, 40);
const QColor kCursor(0xE8, 0x34, 0x23);
const QColor kProgress(49, 122, 255, 180);
}  // namespace

slideback::slideback(QWidget* parent) : QWidget(parent) { setObjectName("sliderback"); }

void slideback::paintEvent(QPaintEvent*) {
    if (selLength == 0) return;
    QPainter p(this);
    const int w = width();
    const int h = height();
    p.fillRect(rect(), kBack);
    const int x0 = w * selStart / kPerMille;
    const int x1 = x0 + w * selLength / kPerMille - 1;
    if (x1 >= x0) p.fillRect(QRect(QPoint(x0, 0), QPoint(x1, h - 1)), kSelection);
    p.setPen(kCursor);
    const int xc = w * cursor / kPerMille;
    p.drawLine(xc, 0, xc, h);
    if (progressTotal != 0) {
        const quint64 end = static_cast<quint64>(w) * static_cast<quint32>(progressDone) /
                            static_cast<quint32>(progressTotal);
        if (end >= 1) p.fillRect(QRect(QPoint(0, 0), QPoint(static_cast<int>(end) - 1, h - 1)), kProgress);
    }
}
