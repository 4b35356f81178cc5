// The "Enter Code" dialog of locked stations, and the check the console
// runs before it connects to a station with a Secure Seed: a valid
// remembered code lets it through, else the dialog asks for one.
//
// Wrong codes in a row are slowed down: from the fourth on, OK stays
// disabled one second longer per wrong code; a right code resets the count.
//
// The main window makes one dialog on first use and keeps it; every check
// recomputes the codes from the seed it gets, so one dialog serves all
// stations. GUI thread; modal.
#pragma once

#include <QDialog>
#include <QTimer>

#include "StationPinCodes.h"

class QLabel;
class QLineEdit;
class QPushButton;

class stationpincode : public QDialog {
    Q_OBJECT
public:
    // Wrong codes allowed in a row before OK waits.
    static constexpr int kFreeTries = 3;
    // How much longer OK waits for each further wrong code.
    static constexpr int kWaitStepMs = 1000;

    explicit stationpincode(QWidget* parent = nullptr);

    // True when a valid code for the station is remembered or, with
    // showDialog, entered; icon names the station's icon.
    bool checkPinCode(const QString& name, const QString& seed, const QString& icon, bool showDialog);

    void generateCodes(const QString& seed) { codes.generateCodes(seed); }
    bool verifyCode(const QString& name, const QString& code) { return codes.verifyCode(name, code); }
    static quint16 crc16citt(const QByteArray& data) { return StationPinCodes::crc16citt(data); }
    static QString convertToPin(const QByteArray& data) { return StationPinCodes::convertToPin(data); }

    // Empties the code field and gives it the focus.
    void reset();

    // Wrong codes entered in a row.
    int wrongTries() const { return wrongInARow; }

public slots:
    void on_Ok_clicked();
    void on_Cancel_clicked();

private:
    void showStation(const QString& name, const QString& icon);

    StationPinCodes codes;
    QString stationName;
    int wrongInARow = 0;
    QTimer okWait;

    QPushButton* logo = nullptr;
    QLabel* station = nullptr;
    QLabel* statustext = nullptr;
    QLineEdit* pincode = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};
