#include "TextContrast.h"

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>

namespace {

double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The colour most pixels of the area have: what the text stands on.
QColor groundOf(const QImage& shot, const QRect& area) {
    QHash<QRgb, int> counts;
    QRgb most = 0;
    int best = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = shot.pixel(x, y) | 0xff000000u;
            const int n = ++counts[pixel];
            if (n > best) {
                best = n;
                most = pixel;
            }
        }
    return QColor::fromRgb(most);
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
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || !label->isEnabled() || label->text().isEmpty() || !label->pixmap().isNull())
            continue;
        const QRect area = QRect(label->mapTo(window, QPoint(0, 0)), label->size()).intersected(shot.rect());
        if (area.isEmpty()) continue;
        const QColor ground = groundOf(shot, area);
        for (const QColor& text : textColours(label)) {
            const double ratio = contrastRatio(text, ground);
            if (ratio < minimum)
                unreadable << QString("%1 \"%2\" %3 on %4 %5:1")
                                  .arg(label->objectName(), label->text().left(40), text.name(), ground.name())
                                  .arg(ratio, 0, 'f', 2);
        }
    }
    return unreadable;
}
