#include "FaderValueLabels.h"

#include <QLabel>
#include <QSlider>
#include <QWidget>

#include "FaderTexts.h"

namespace {
constexpr double kTravelShare = 0.82;   // of the slider's height that the knob travels
constexpr double kAboveKnob = 1.4;      // label heights above the knob's centre
constexpr double kFontShare = 0.5;      // of the label's height
}  // namespace

FaderValueLabels::FaderValueLabels(QWidget* console) : QObject(console), m_console(console) {
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(SHOW_MS);
}

void FaderValueLabels::setValueLabel(QSlider* slider, QLabel* label, double value) {
    const int range = slider->maximum() - slider->minimum();
    if (range == 0) return;
    label->setText(FaderValueText(value));
    const int travel = static_cast<int>(slider->height() * kTravelShare);
    const QPoint g = slider->mapToGlobal(QPoint(0, 0));
    int x = g.x() + (slider->width() - label->width()) / 2;
    int y = g.y() + (slider->height() - label->height()) / 2 -
            (slider->value() - slider->minimum() - range / 2) * travel / range -
            static_cast<int>(label->height() * kAboveKnob);
    label->setStyleSheet(QStringLiteral("color: black; font-size: %1px; background-color:none; border: none; ")
                             .arg(static_cast<int>(label->height() * kFontShare)) +
                         QStringLiteral("image: url(:/sliderValueUp);"));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    if (y < 0) {
        y = 0;
        x -= label->width();
    }
    const QPoint at(x, y);
    label->move(label->parentWidget() ? label->parentWidget()->mapFromGlobal(at) : at);
    showValueLabel(label);
}

void FaderValueLabels::showValueLabel(QLabel* label) {
    if (!m_console->isVisible()) return;
    label->raise();
    label->show();
    connect(&m_hideTimer, &QTimer::timeout, label, &QWidget::hide, Qt::UniqueConnection);
    m_hideTimer.start();
}
