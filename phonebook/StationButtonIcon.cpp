#include "StationButtonIcon.h"

#include <QAbstractButton>
#include <QIcon>

#include "PhoneBook.h"
#include "PushButtonIcon.h"

namespace {
const char kIconButtonSheet[] = "QAbstractButton{ border-image: none; image: none; border: none; background: none; }";
// Set while whatsThis holds a stored sheet, so that an empty original sheet
// is told apart from "nothing stored".
const char kSheetStored[] = "vexaIconSheetStored";
}

void SetPushButtonIcon(QAbstractButton* button, const QString& name) {
    if (!button) return;
    const QIcon icon = PhoneBook::getIcon(name);
    if (icon.isNull()) {
        if (button->property(kSheetStored).toBool()) {
            button->setIcon(QIcon());
            button->setStyleSheet(button->whatsThis());
            button->setWhatsThis(QString());
            button->setProperty(kSheetStored, false);
        }
        return;
    }
    if (!button->property(kSheetStored).toBool()) {
        button->setWhatsThis(button->styleSheet());
        button->setProperty(kSheetStored, true);
        button->setStyleSheet(QString::fromLatin1(kIconButtonSheet));
    }
    SetPushButtonIcon(button, icon);
}
