// How readable the texts of a window are as drawn: each label's and push
// button's text colours (its palette's, after the style sheets, and those a
// label's rich text names) against the ground it is drawn on in a grab of
// the window. GUI thread.
#pragma once

#include <QColor>
#include <QStringList>

class QWidget;

// The contrast ratio of two colours (1 to 21) by their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);

// The visible, enabled labels and push buttons of window with text whose
// text colour has less than minimum contrast to their ground, each as
// "name \"text\" colour on ground ratio". The default, 3:1, is the least
// that text and marks need to be read at all (the program's own fixed
// colours, such as the About box's tagline at 4:1, stay above it; a black
// text on the dark style has 1.5:1).
QStringList unreadableTexts(QWidget* window, double minimum = 3.0);
