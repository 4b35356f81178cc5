// The faders' floating value labels: placed beside the knob, hidden 1.5 s
// after the last move, none for an empty range or a hidden console.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>

#include "TestApplication.h"
#include "FaderValueLabels.h"

namespace {

struct Console {
    QWidget widget;
    QSlider* slider = new QSlider(Qt::Vertical, &widget);  // owned by the widget
    QLabel* label = new QLabel(&widget);                     // owned by the widget
    FaderValueLabels labels{&widget};
    Console() {
        widget.resize(300, 400);
        slider->setGeometry(100, 100, 44, 200);
        slider->setRange(0, 40);
        label->resize(48, 27);
        label->hide();
    }
};

TEST(FaderValueLabels, BesideTheKnobThenHidden) {
    vexatest::testApplication();
    Console c;
    c.widget.show();
    c.slider->setValue(20);
    QElapsedTimer shown;
    shown.start();
    c.labels.setValueLabel(c.slider, c.label, -20.0);
    EXPECT_TRUE(c.label->isVisible());
    EXPECT_EQ(c.label->text(), "-20 dB");
    // Knob in the middle: the label's top 1.4 label heights above the centre.
    EXPECT_EQ(c.label->x(), 100 + (44 - 48) / 2);
    EXPECT_EQ(c.label->y(), 100 + (200 - 27) / 2 - static_cast<int>(27 * 1.4));
    ASSERT_TRUE(vexatest::processUntil([&] { return !c.label->isVisible(); }, 10000));
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(shown.elapsed(), FaderValueLabels::SHOW_MS * 9 / 10);

    // At the top the label rises by the knob's travel.
    c.slider->setValue(40);
    c.labels.setValueLabel(c.slider, c.label, 20.0);
    EXPECT_EQ(c.label->y(), 100 + (200 - 27) / 2 - 20 * static_cast<int>(200 * 0.82) / 40 - static_cast<int>(27 * 1.4));
}

TEST(FaderValueLabels, NoneForAnEmptyRangeOrAHiddenConsole) {
    vexatest::testApplication();
    Console c;
    c.widget.show();
    c.slider->setRange(5, 5);
    c.labels.setValueLabel(c.slider, c.label, 0.0);
    EXPECT_FALSE(c.label->isVisible());
    c.slider->setRange(0, 40);
    c.widget.hide();
    c.labels.setValueLabel(c.slider, c.label, 0.0);
    EXPECT_TRUE(c.label->isHidden());
}

}  // namespace
