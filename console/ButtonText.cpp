#include "ButtonText.h"

#include <QFontMetrics>
#include <QPushButton>

namespace {
// Below this the font would be unreadable; it becomes the smallest size.
constexpr int kShrinkFloorPx = 8;
}

void AutoSizeFont(QPushButton* button) {
    if (!button || button->text().isEmpty() || button->isHidden()) return;
    if (!button->styleSheet().isEmpty()) button->setStyleSheet(QString());
    const QFont font = button->font();
    const int advance = QFontMetrics(font).horizontalAdvance(button->text());
    const int width = button->width();
    if (width >= advance) return;
    const int ratio = width * 256 / advance;
    int size = (ratio * font.pixelSize()) >> 8;
    if (size < kShrinkFloorPx) size = kSmallestButtonFontPx;
    if (size < font.pixelSize())
        button->setStyleSheet(QStringLiteral("QPushButton{font: normal %1px; } ").arg(size));
}

void setButtonText(QPushButton* button, const QString& text) {
    if (text.isEmpty()) return;
    QString shown = text;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    button->setText(shown);
    AutoSizeFont(button);
}
