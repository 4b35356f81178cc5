#include "TextContrast.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// What the text stands on: the pixel of middle luminance inside the area's
// edges (the text covers fewer pixels than its ground, and a button's face
// is a gradient of many shades in its frame).
QColor groundOf(const QImage& shot, QRect area) {
    constexpr int kEdge = 2;
    if (area.width() > 4 * kEdge && area.height() > 4 * kEdge) area.adjust(kEdge, kEdge, -kEdge, -kEdge);
    std::vector<std::pair<double, QRgb>> pixels;
    pixels.reserve(size_t(area.width()) * size_t(area.height()));
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = QColor::fromRgb(shot.pixel(x, y) | 0xff000000u);
            pixels.emplace_back(luminance(pixel), pixel.rgb());
        }
    const auto middle = pixels.begin() + std::ptrdiff_t(pixels.size() / 2);
    std::nth_element(pixels.begin(), middle, pixels.end());
    return QColor::fromRgb(middle->second);
}

// The colours a label draws its text in: its palette's, and those that
// its rich text sets.
QList<QColor> textColours(const QLabel* label) {
    QList<QColor> colours{label->palette().color(label->foregroundRole())};
    if (label->textFormat() == Qt::PlainText) return colours;
    static const QRegularExpression set(QStringLiteral("color\\s*:\\s*([^;\"]+)"));
    for (auto it = set.globalMatch(label->text()); it.hasNext();) {
        const QColor named(it.next().captured(1).trimmed());
        if (named.isValid()) colours << named;
    }
    return colours;
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList unreadableTexts(QWidget* window, double minimum) {
    QStringList unreadable;
    const QImage shot = window->grab().toImage();
    auto check = [&](QWidget* widget, const QString& text, const QList<QColor>& colours) {
        if (!widget->isVisibleTo(window) || !widget->isEnabled() || text.isEmpty()) return;
        const QRect area = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).intersected(shot.rect());
        if (area.isEmpty()) return;
        const QColor ground = groundOf(shot, area);
        for (const QColor& colour : colours) {
            const double ratio = contrastRatio(colour, ground);
            if (ratio < minimum)
                unreadable << QString("%1 \"%2\" %3 on %4 %5:1")
                                  .arg(widget->objectName(), text.left(40), colour.name(), ground.name())
                                  .arg(ratio, 0, 'f', 2);
        }
    };
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->pixmap().isNull()) check(label, label->text(), textColours(label));
    // Push buttons: their text on their face (or, drawn flat, on the window).
    for (QPushButton* button : window->findChildren<QPushButton*>())
        check(button, button->text(), {button->palette().color(button->foregroundRole())});
    return unreadable;
}
