#include "PhonebookMessage.h"

#include "CenterBox.h"

namespace {

PhonebookMessageHandler& handler() {
    static PhonebookMessageHandler installed;
    return installed;
}

}  // namespace

void ShowPhonebookMessage(QMessageBox::Icon icon, const QString& title, const QString& text) {
    if (handler()) {
        handler()(icon, title, text);
        return;
    }
    QMessageBox box(icon, title, text);
    CenterBox(&box);
    box.exec();
}

void SetPhonebookMessageHandler(PhonebookMessageHandler replacement) { handler() = std::move(replacement); }
