// Which texts of a window do not fit at the size it has: the check the
// window tests run on each dialog they open. GUI thread.
#pragma once

#include <QStringList>

class QWidget;

// The visible buttons, check boxes, radio buttons and one-line labels of
// window narrower than their text needs, each as "name \"text\" width < needed".
QStringList cutTexts(QWidget* window);
