/*
 * Builds a one-field address form and reports by signals; hiding the window is left to whoever
 * receives hideme. The constructor works out the rectangle, showEvent applies it, and closing,
 * hiding or deletion while shown reads it back and stores it. The member geometry carries that
 * rectangle between these steps and hides QWidget::geometry() inside this class.
 */
#include "ChooseURL.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "PhonebookKeys.h"
#include "WindowPosition.h"
#include "inisettings.h"

namespace {

constexpr int kFormWidth = 508;
constexpr int kFormHeight = 131;
// A remembered place above this line would hide the title bar.
constexpr int kMinTop = 20;

}  // namespace

ChooseURL::ChooseURL(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChooseURL"));
    setWindowTitle(tr("Add phonebook from a URL"));
    resize(kFormWidth, kFormHeight);
    setSizeGripEnabled(true);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setMidLineWidth(1);
    lineEdit = new QLineEdit(frame);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    lineEdit->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    lineEdit->setAccessibleName(QStringLiteral("url"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(lineEdit);

    okButton = new QPushButton(tr("Ok"), this);
    okButton->setObjectName(QStringLiteral("OK"));
    // Push buttons in a dialog are auto-default unless told otherwise. With this off for both,
    // Enter in the address field presses neither.
    okButton->setAutoDefault(false);
    okButton->setDefault(false);
    cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("Cancel"));
    cancelButton->setAutoDefault(false);
    cancelButton->setDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &ChooseURL::on_OK_clicked);
    connect(cancelButton, &QPushButton::clicked, this, &ChooseURL::on_Cancel_clicked);

    QRect centred(0, 0, width(), height());
    if (parent) {
        const QRect p = parent->geometry();
        // A parent with left 100 and width 1000 has right 1099, so the form's left becomes 599 -
        // 254 = 345.
        centred.moveTo((p.left() + p.right()) / 2 - width() / 2, (p.top() + p.bottom()) / 2 - height() / 2);
    }
    geometry = inisettings ? inisettings->value(PhonebookKeys::kChooseURLGeometry, centred).toRect() : centred;
    // setTop moves the upper edge and leaves the bottom: top 5 with height 131 becomes top 20 with
    // height 116.
    if (geometry.top() < kMinTop) geometry.setTop(kMinTop);

    lineEdit->clear();
    lineEdit->deselect();
    grabGesture(Qt::TapAndHoldGesture);
}

// Once the base destructors run, the hideEvent override is no longer reached, so the place has to
// be saved here.
ChooseURL::~ChooseURL() {
    // Deleted while shown (the program ends): the place is kept as well.
    if (isVisible()) rememberGeometry();
}

void ChooseURL::rememberGeometry() {
    geometry = getWindowPosition(this);
    if (inisettings) inisettings->setValue(PhonebookKeys::kChooseURLGeometry, geometry);
}

void ChooseURL::init(QString url) { lineEdit->setText(url); }

void ChooseURL::ready(int result) {
    if (result == 0) emit hideme();
}

// An empty field just hides the dialog. hideme comes last because its receiver may delete the
// dialog, and no member is used after it.
void ChooseURL::on_OK_clicked() {
    const QString text = lineEdit->text();
    if (!text.isEmpty()) emit NewURL(text);
    emit hideme();
}

void ChooseURL::on_Cancel_clicked() { emit hideme(); }

void ChooseURL::showEvent(QShowEvent* event) {
    AdjustWindowPosition(this, &geometry);
    lineEdit->setFocus();
    lineEdit->deselect();
    raise();
    QDialog::showEvent(event);
}

void ChooseURL::closeEvent(QCloseEvent* event) {
    rememberGeometry();
    QDialog::closeEvent(event);
}

void ChooseURL::hideEvent(QHideEvent* event) {
    // The main window hides the dialog (and deletes it) without closing it.
    rememberGeometry();
    QDialog::hideEvent(event);
}
