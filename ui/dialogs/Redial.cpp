/*
 * Runs the countdown between two dialling attempts and keeps the number of tries left. Init sets
 * the limits, WaitNext uses up one try and starts the one-second timer, and sectimer counts down
 * until it emits timeout(). "Redial now" takes the same exit early, while Cancel ends the series
 * and refills the tries. Init has to come before WaitNext, because with the initial zeros WaitNext
 * returns false at once.
 */
#include "Redial.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 308;
constexpr int kHeight = 98;
constexpr int kTickMs = 1000;
constexpr int kSecondsDigits = 2;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

}  // namespace

Redial::Redial(QWidget* parent) : QDialog(parent) {
    setObjectName("Redial");
    setWindowModality(Qt::ApplicationModal);
    resize(kWidth, kHeight);
    setWindowTitle(tr("Redial"));

    errortext = makeLabel(this, "errortext", tr("TextLabel"));
    redialcount = makeLabel(this, "redialcount", tr("Redialing in xxx seconds..."));
    triescount = makeLabel(this, "triescount", tr("TextLabel"));
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName("buttonBox");
    buttonBox->button(QDialogButtonBox::Ok)->setText("Redial now");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(errortext);
    layout->addWidget(redialcount);
    layout->addWidget(triescount);
    layout->addWidget(buttonBox);

    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &Redial::on_buttonBox_accepted);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &Redial::on_buttonBox_rejected);
    connect(&timer, &QTimer::timeout, this, &Redial::sectimer);
}

void Redial::Init(int seconds, int tries) {
    countdown = seconds;
    maxTries = tries;
    triesLeft = tries;
}

bool Redial::WaitNext(const QString& reason, const QString& name) {
    calledName = name;
    secondsLeft = countdown;
    // After Init(30, 2) two calls return true, showing 2 and then 1 tries left; the third returns
    // false and sets the count back to 2.
    if (triesLeft <= 0) {
        stopAndHide();
        triesLeft = maxTries;
        return false;
    }
    errortext->setText(reason);
    showSecondsLeft();
    triescount->setText(tr("Number of tries left : %1\nCalling:%2").arg(triesLeft).arg(calledName));
    // Lowered after the label is set, so the number shown includes the try now being waited for.
    --triesLeft;
    timer.start(kTickMs);
    show();
    return true;
}

void Redial::sectimer() {
    --secondsLeft;
    if (secondsLeft <= 0) {
        // Hidden before the signal: a receiver that calls WaitNext directly from timeout() would
        // otherwise have its new countdown stopped and hidden on return.
        stopAndHide();
        emit timeout();
        return;
    }
    showSecondsLeft();
}

void Redial::on_buttonBox_accepted() {
    stopAndHide();
    emit timeout();
}

void Redial::on_buttonBox_rejected() {
    stopAndHide();
    triesLeft = maxTries;
}

void Redial::showSecondsLeft() {
    // Pads to two digits, so 5 shows as "05"; longer numbers such as 120 are shown whole.
    redialcount->setText(tr("Redialing in %1 seconds...").arg(secondsLeft, kSecondsDigits, 10, QChar('0')));
}

void Redial::stopAndHide() {
    timer.stop();
    hide();
}
