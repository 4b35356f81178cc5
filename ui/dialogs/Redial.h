// A countdown window for automatic redialling: a number of tries, each after
// a number of seconds, with "Redial now" and Cancel. Idle (hidden) until
// WaitNext starts a countdown; timeout() is the moment to dial again; when
// the tries are used up WaitNext returns false and the tries are full again.
// Complete in itself; its owner dials. GUI thread.
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>

class QDialogButtonBox;
class QLabel;

class Redial : public QDialog {
    Q_OBJECT
public:
    explicit Redial(QWidget* parent = nullptr);

    // The countdown length in seconds and the number of tries.
    void Init(int seconds, int tries);
    // Starts the next countdown for reason and the name called; false (and a
    // full set of tries again) when no tries are left.
    bool WaitNext(const QString& reason, const QString& name);

signals:
    void timeout();

public slots:
    void sectimer();
    void on_buttonBox_accepted();  // "Redial now"
    void on_buttonBox_rejected();  // Cancel

private:
    void showSecondsLeft();
    void stopAndHide();

    QString calledName;
    int countdown = 0;
    int maxTries = 0;
    int secondsLeft = 0;
    int triesLeft = 0;
    QTimer timer;

    QLabel* errortext;
    QLabel* redialcount;
    QLabel* triescount;
    QDialogButtonBox* buttonBox;
};
