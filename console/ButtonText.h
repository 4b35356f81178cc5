// Texts on the console's push buttons: names shown literally (no shortcut
// mnemonics) and a font that shrinks until the text fits the button.
// GUI thread.
#pragma once

#include <QString>

class QPushButton;

// The smallest font size a shrunk text gets.
constexpr int kSmallestButtonFontPx = 7;

// Shrinks the button's font until its text fits; nothing for a hidden
// button or one without text. A button that fits loses its style sheet.
void AutoSizeFont(QPushButton* button);
// Sets the text with every "&" shown as itself, then AutoSizeFont; an empty
// text leaves the button as it is.
void setButtonText(QPushButton* button, const QString& text);
