#include "ButtonGuard.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "CZuzeLib.h"
#include "CenterBox.h"

namespace {
QString tr(const char* text) { return QCoreApplication::translate("ZuzeBase", text); }
}  // namespace

bool testButtonGuard(unsigned button, const CZuzeLib& controller, bool guardOption, bool compMode3) {
    if (controller.m_callState.load() < CALL_CONNECTED) return true;
    if (!controller.m_callButton.load() && !controller.m_playing.load() && !controller.m_serverMode.load() &&
        !controller.m_receiveAlways.load())
        return true;
    if (button != GUARD_CLOSE) {
        if (!guardOption) return true;
        if (button == GUARD_MIC_OFF && compMode3) return true;
    }
    QMessageBox box(QMessageBox::Question, tr("Button Guard"), tr("This will stop the Zuze Stream.\n\nDisconnect ?"));
    QPushButton* yes = box.addButton(tr("Yes"), QMessageBox::AcceptRole);
    box.addButton(tr("No"), QMessageBox::RejectRole);
    CenterBox(&box);
    box.exec();
    return box.clickedButton() == yes;
}
