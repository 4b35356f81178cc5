#include "CenterBox.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSizePolicy>
#include <QSpacerItem>

namespace {
// Room for the window manager's icon and buttons beside the title, in lines
// of the title's font.
constexpr int kTitleBarRoomLines = 6;
}  // namespace

void CenterBox(QMessageBox* box) {
    if (!box) return;
    if (box->buttons().isEmpty()) box->addButton(QMessageBox::Ok);
    for (QAbstractButton* button : box->buttons()) button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A message box takes the smallest width its layout allows; title bars
    // draw the title in bold beside their buttons, which cuts a longer title.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        QFont bold = box->font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        const int width = metrics.horizontalAdvance(box->windowTitle()) + kTitleBarRoomLines * metrics.height();
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
}

void ShowErrorBox(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    CenterBox(&box);
    box.exec();
}
