// The program's file dialogs: Qt's own dialog (where the desktop offers none)
// opened wide enough for the columns of its detail view, each as wide as
// its texts, so that no name, type or date is cut. The static QFileDialog
// functions open it at a fixed size with "Date Modified" cut off.
//
// GUI thread; each call runs the dialog modally and returns when it is
// answered.
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

// Runs a dialog the caller has set up; returns exec()'s result.
int RunFileDialog(QFileDialog& dialog);

// An existing file to open; empty when cancelled.
QString ChooseFileToOpen(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
// A file to save to; proposed may name the file as well as its folder;
// empty when cancelled.
QString ChooseFileToSave(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter);
// An existing folder; empty when cancelled.
QString ChooseFolder(QWidget* parent, const QString& caption, const QString& folder);
