// Station icons of the phone books on buttons (the console's About button).
// GUI thread.
#pragma once

#include <QString>

class QAbstractButton;

// Puts the station icon registered under name on the button; the button's
// whatsThis keeps the style sheet it had before it showed an icon, so a
// second icon keeps the first stored sheet. A name without icon removes the
// icon and gives the stored sheet back.
void SetPushButtonIcon(QAbstractButton* button, const QString& name);
