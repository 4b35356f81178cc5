/*
 * Shows a text over three buttons and turns each click into one cwbutton signal carrying the
 * button's name. The object keeps no record of the call or the answer, and a click does not close
 * the window. Its owner sets the text and may take buttons away before showing it.
 */
#include "callwarning.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Each name serves as object name, as argument of hideButton and as value of cwbutton, so a change
// here reaches the code that compares any of them.
const char kPickup[] = "pickup";
const char kIgnore[] = "ignore";
const char kReject[] = "reject";
constexpr int kWidth = 400;
constexpr int kHeight = 190;
constexpr int kButtonSpacing = 20;
constexpr int kSideMargin = 10;
constexpr int kFrameStretch = 2;  // two thirds of the height
constexpr int kButtonStretch = 1;

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, const char* style) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // An auto-default button would react to Enter, and a key meant for another window could then
    // answer or reject the call.
    button->setAutoDefault(false);
    button->setDefault(false);
    if (style) button->setStyleSheet(style);
    return button;
}

}  // namespace

callwarning::callwarning(QWidget* parent) : QDialog(parent) {
    setObjectName("callwarning");
    resize(kWidth, kHeight);
    setSizeGripEnabled(true);
    // Added to the flags already set, so the dialog keeps its type and frame while staying above
    // other windows.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    frame = new QFrame(this);
    frame->setObjectName("frame");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setMidLineWidth(1);
    label = new QLabel(tr("TextLabel"), frame);
    label->setObjectName("label");
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(label);

    reject = makeButton(this, kReject, tr("Reject"),
                        "QPushButton:enabled{ color: #f8f8f8; background-color: rgb(214, 0, 0);  }");
    ignore = makeButton(this, kIgnore, tr("Ignore"), nullptr);
    pickup = makeButton(this, kPickup, tr("Pickup call"),
                        "QPushButton:enabled{ color: #f8f8f8; background-color: rgb(0, 170, 0);  }\n");
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonSpacing);
    buttons->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    buttons->addWidget(reject);
    buttons->addWidget(ignore);
    buttons->addWidget(pickup);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame, kFrameStretch);
    layout->addLayout(buttons, kButtonStretch);

    connect(pickup, &QPushButton::clicked, this, &callwarning::on_pickup_clicked);
    connect(ignore, &QPushButton::clicked, this, &callwarning::on_ignore_clicked);
    connect(reject, &QPushButton::clicked, this, &callwarning::on_reject_clicked);
}

void callwarning::setLabel(const QString& text) { label->setText(text); }

// A button hidden here stays hidden when the dialog is shown again, since nothing in this class
// shows it afterwards. With the window reused, that holds for later calls too.
void callwarning::hideButton(const QString& name) {
    if (name == kPickup) pickup->hide();
    else if (name == kIgnore) ignore->hide();
    else if (name == kReject) reject->hide();
}

void callwarning::on_pickup_clicked() { emit cwbutton(kPickup); }

void callwarning::on_ignore_clicked() { emit cwbutton(kIgnore); }

void callwarning::on_reject_clicked() { emit cwbutton(kReject); }
