// Prepares a message box before it is run.
#pragma once

class QMessageBox;
class QString;

// Adds a standard OK button when the box has none, lets every button expand
// in both directions and makes the box wide enough for its title beside the
// window manager's title-bar buttons. The box is not moved.
void CenterBox(QMessageBox* box);

// Runs a modal error box of this title and text, prepared as above, its text
// selectable so it can be copied. Needs a QApplication.
void ShowErrorBox(const QString& title, const QString& text);
