// The window that announces an incoming call and offers Pickup, Ignore and
// Reject. It only reports the button pressed; its owner (the platform
// object) fills it, shows it, hides it and acts on the answer. Created once
// and reused for every call. GUI thread.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class callwarning : public QDialog {
    Q_OBJECT
public:
    explicit callwarning(QWidget* parent = nullptr);

    void setLabel(const QString& text);
    // Hides the button named "pickup", "ignore" or "reject" (exact case);
    // any other name hides nothing.
    void hideButton(const QString& name);

signals:
    // "pickup", "ignore" or "reject".
    void cwbutton(QString button);

public slots:
    void on_pickup_clicked();
    void on_ignore_clicked();
    void on_reject_clicked();

private:
    QFrame* frame;
    QLabel* label;
    QPushButton* reject;
    QPushButton* ignore;
    QPushButton* pickup;
};
