/*
 * Fits icons to buttons and swaps text within a widget's own style sheet.
 */
#include "PushButtonIcon.h"

#include <QAbstractButton>
#include <QPixmap>

void SetPushButtonIcon(QAbstractButton* button, QIcon icon) {
    if (!button || icon.isNull()) return;
    const QSize size = button->size();
    button->setText(QString());
    const QSize available = icon.actualSize(size);
    // Scales up only when the icon is smaller both ways: a 16x16 pixmap on a 40x24 button becomes
    // 40x40, covering it.
    if (available.width() < size.width() && available.height() < size.height()) {
        const QPixmap scaled =
            icon.pixmap(size).scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        QIcon filled(scaled);
        filled.addPixmap(scaled, QIcon::Disabled);
        button->setIcon(filled);
    } else {
        // Without a disabled pixmap Qt would grey the icon; it is added to the by-value copy, so
        // the caller's icon stays unchanged.
        icon.addPixmap(icon.pixmap(available), QIcon::Disabled);
        button->setIcon(icon);
    }
    button->setIconSize(size);
}

void replacestylesheetpart(QWidget* widget, const QString& from, const QString& to) {
    if (!widget) return;
    QString sheet = widget->styleSheet();
    sheet.replace(from, to, Qt::CaseSensitive);
    widget->setStyleSheet(sheet);
}
