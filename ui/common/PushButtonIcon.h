// Icons on buttons and small style-sheet edits. GUI thread.
#pragma once

#include <QIcon>
#include <QString>

class QAbstractButton;
class QWidget;

// Puts icon on the button, filling it: the text goes, the icon size becomes
// the button's size, and the disabled look equals the normal one. A smaller
// icon is scaled up (aspect kept, expanding, smooth). A null icon changes
// nothing.
void SetPushButtonIcon(QAbstractButton* button, QIcon icon);

// Replaces every from by to (case-sensitive) in the widget's style sheet.
void replacestylesheetpart(QWidget* widget, const QString& from, const QString& to);
