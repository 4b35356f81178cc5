/*
 * Shows a question with a call button and a Done button and reports the answer by signals alone.
 * Neither slot hides the window: both emit hideme() and leave that to the receiver. The label
 * holds a placeholder until setLabel is called, so that comes before showing.
 */
#include "asktocall.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kWidth = 403;
constexpr int kHeight = 144;
constexpr int kButtonSpacing = 20;

}  // namespace

asktocall::asktocall(QWidget* parent) : QDialog(parent) {
    setObjectName("asktocall");
    resize(kWidth, kHeight);
    setWindowTitle(tr("Dialog"));

    auto* frame = new QFrame(this);
    frame->setObjectName("frame");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    label = new QLabel(tr("TextLabel"), frame);
    label->setObjectName("label");
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(label);

    call = new QPushButton(tr("Call"), this);
    call->setObjectName("call");
    // Inside this class the plain name reject means this button and not QDialog::reject, which
    // needs its qualified name.
    reject = new QPushButton(tr("Done"), this);
    reject->setObjectName("reject");
    // Keeps Enter from starting a call unless the call button was chosen on purpose.
    for (QPushButton* button : {call, reject}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonSpacing);
    buttons->addWidget(call);
    buttons->addWidget(reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);

    connect(call, &QPushButton::clicked, this, &asktocall::on_call_clicked);
    connect(reject, &QPushButton::clicked, this, &asktocall::on_reject_clicked);
}

void asktocall::setLabel(const QString& text, const QString& buttonText) {
    label->setText(text);
    call->setText(buttonText.isEmpty() ? tr("Call") : buttonText);
}

void asktocall::on_call_clicked() {
    // Directly connected receivers of hideme() finish before those of Call run.
    emit hideme();
    emit Call(true);
}

void asktocall::on_reject_clicked() { emit hideme(); }
