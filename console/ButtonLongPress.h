// A push button that also reports a long press: held for 200 ms it emits
// longpressed() and is set up again, so the coming release neither clicks
// nor toggles it.
// GUI thread; a child of its form, owns its timer.
#pragma once

#include <QPushButton>
#include <QTimer>

class ButtonLongPress : public QPushButton {
    Q_OBJECT
public:
    enum : int { LONG_PRESS_MS = 200 };

    explicit ButtonLongPress(QWidget* parent = nullptr);

signals:
    void longpressed();

private slots:
    void on_pressed();
    void on_released();
    void on_timeout();

private:
    QTimer m_timer;
};
