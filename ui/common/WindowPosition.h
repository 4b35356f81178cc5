// Saving and restoring a dialog's window geometry (kept under the dialog's
// key of the "Geometry" settings group).
#pragma once

#include <QRect>

class QWidget;

// The widget's current geometry.
QRect getWindowPosition(QWidget* widget);

// Restores a stored geometry: nothing for a null rectangle or one whose
// top-left corner is on no screen. Width and height are at least 10; a
// rectangle not strictly inside its screen is centred on it, a dimension
// larger than the screen's being cut to half of it. The rectangle given
// becomes the one set.
void AdjustWindowPosition(QWidget* widget, QRect* stored);
