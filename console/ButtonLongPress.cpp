#include "ButtonLongPress.h"

ButtonLongPress::ButtonLongPress(QWidget* parent) : QPushButton(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(LONG_PRESS_MS);
    connect(this, &QPushButton::pressed, this, &ButtonLongPress::on_pressed);
    connect(this, &QPushButton::released, this, &ButtonLongPress::on_released);
    connect(&m_timer, &QTimer::timeout, this, &ButtonLongPress::on_timeout);
}

void ButtonLongPress::on_pressed() {
    if (!m_timer.isActive()) m_timer.start();
}

void ButtonLongPress::on_released() { m_timer.stop(); }

void ButtonLongPress::on_timeout() {
    if (!isDown()) return;
    setDown(false);
    emit longpressed();
}
