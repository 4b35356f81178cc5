// The floating value labels of the console's faders: a label placed beside
// its fader's knob while the fader moves, hidden 1.5 s after the last move
// (one timer shared by all labels).
// GUI thread; a child of the console, whose visibility it asks.
#pragma once

#include <QObject>
#include <QTimer>

class QLabel;
class QSlider;
class QWidget;

class FaderValueLabels : public QObject {
    Q_OBJECT
public:
    enum : int { SHOW_MS = 1500 };

    explicit FaderValueLabels(QWidget* console);

    // Shows value (dB) on the label beside the slider's knob; a slider with
    // an empty range gets no label.
    void setValueLabel(QSlider* slider, QLabel* label, double value);
    // Shows the label (only while the console is visible) and restarts the
    // hide timer.
    void showValueLabel(QLabel* label);

private:
    QWidget* m_console;  // the parent
    QTimer m_hideTimer;
};
