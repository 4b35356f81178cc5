// Asks, after a station link added a station, whether to call it now. The
// main window creates it on first need, fills it, shows it and wires its
// signals. GUI thread.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class asktocall : public QDialog {
    Q_OBJECT
public:
    explicit asktocall(QWidget* parent = nullptr);

    // The question and the call button's text ("Call" when empty).
    void setLabel(const QString& text, const QString& buttonText);

signals:
    void Call(bool on);
    void hideme();

public slots:
    void on_call_clicked();    // hideme(), then Call(true)
    void on_reject_clicked();  // "Done": hideme() only

private:
    QLabel* label;
    QPushButton* call;
    QPushButton* reject;
};
