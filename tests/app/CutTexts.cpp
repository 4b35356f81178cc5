/*
 * Finds texts that a window has no room for, by comparing the width a widget has with the width
 * its text needs; each one cut gives a line such as okButton "Accept" 60 < 75, and an empty list
 * means none was found.
 */
#include "CutTexts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

QStringList cutTexts(QWidget* window) {
    QStringList cut;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(window) || b->text().isEmpty()) continue;
        if (!qobject_cast<QPushButton*>(b) && !qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b)) continue;
        if (b->width() < b->sizeHint().width())
            cut << QString("%1 \"%2\" %3 < %4").arg(b->objectName(), b->text()).arg(b->width()).arg(b->sizeHint().width());
    }
    for (QLabel* l : window->findChildren<QLabel*>()) {
        // A wrapping label breaks its text into lines, so its one-line width says nothing about a
        // cut.
        if (!l->isVisibleTo(window) || l->text().isEmpty() || l->wordWrap() || !l->pixmap().isNull()) continue;
        if (l->width() < l->sizeHint().width())
            cut << QString("%1 \"%2\" %3 < %4").arg(l->objectName(), l->text()).arg(l->width()).arg(l->sizeHint().width());
    }
    for (QComboBox* c : window->findChildren<QComboBox*>()) {
        if (!c->isVisibleTo(window) || c->currentText().isEmpty() || c->isEditable()) continue;
        QStyleOptionComboBox option;
        option.initFrom(c);
        option.currentText = c->currentText();
        // The arrow and frame take part of the combo box's width, so only the style's edit field
        // counts as room for the text.
        const int room =
            c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c).width();
        const int needed = c->fontMetrics().horizontalAdvance(c->currentText());
        if (room < needed) cut << QString("%1 \"%2\" %3 < %4").arg(c->objectName(), c->currentText()).arg(room).arg(needed);
    }
    return cut;
}
