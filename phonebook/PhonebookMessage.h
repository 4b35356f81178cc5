// How the phone books show a message box: a modal box without parent,
// prepared with CenterBox. A command-line driver replaces the box with its
// own output. GUI thread only.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

using PhonebookMessageHandler = std::function<void(QMessageBox::Icon icon, const QString& title, const QString& text)>;

// Shows a message of the phone books (through the handler when one is set).
void ShowPhonebookMessage(QMessageBox::Icon icon, const QString& title, const QString& text);
// Replaces the message box; an empty handler brings the box back.
void SetPhonebookMessageHandler(PhonebookMessageHandler handler);
