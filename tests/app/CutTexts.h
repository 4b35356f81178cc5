// Which texts of a window do not fit at the size it has: the check the
// window tests run on each dialog they open. GUI thread.
#pragma once

#include <QStringList>

class QWidget;

// The visible buttons, check boxes, radio buttons, one-line labels and
// (not editable) combo boxes of window narrower than their text needs, each
// as "name \"text\" width < needed" (for a combo box: the room of its shown
// choice's text).
QStringList cutTexts(QWidget* window);
