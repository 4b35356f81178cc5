#include "ButtonGuard.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "CZuzeLib.h"
#include "CenterBox.h"

namespace {
// Texts translated in the context of the class that shows them.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ZuzeBase)
};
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
    QMessageBox box(QMessageBox::Question, Texts::tr("Button Guard"), Texts::tr("This will stop the Zuze Stream.\n\nDisconnect ?"));
    QPushButton* yes = box.addButton(Texts::tr("Yes"), QMessageBox::AcceptRole);
    box.addButton(Texts::tr("No"), QMessageBox::RejectRole);
    CenterBox(&box);
    box.exec();
    return box.clickedButton() == yes;
}
