// The main window's dialog stack: showing, hiding and wiring the dialogs,
// the prompts it runs for other parts, the Tools menu's state and the keys
// the window handles itself.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>

#include "CZuzeLib.h"
#include "ZuzeWindow.h"
#include "CenterBox.h"
#include "MainWindow.h"
#include "Options.h"
#include "about.h"
#include "asktocall.h"
#include "chooseaudioio.h"
#include "choosename.h"
#include "inisettings.h"
#include "phonebookIO.h"
#include "stationpincode.h"
#include "swupdate.h"
#include "xplatform.h"

namespace {
const char kProductTitle[] = "VEXA Atlas";
// How long after a refused station PIN the program quits or the chooser opens.
constexpr int kPinRefusedDelayMs = 250;
}  // namespace

void MainWindow::returnToMain() {
    repaint();
    activateWindow();
    if (m_stack && m_stack->currentWidget()) m_stack->currentWidget()->setFocus(Qt::OtherFocusReason);
}

void MainWindow::ShowDialog(QDialog* wid, bool /*istool*/) {
    if (!wid) return;
    wid->show();
    wid->raise();
}

void MainWindow::hideDialog(QDialog* wid, bool backToMain) {
    if (!wid) return;
    wid->hide();
    if (backToMain) returnToMain();
}

void MainWindow::ChooseStations() {
    // The station chooser is shown here once it is part of the program; in
    // one-station mode it never is.
    if (m_phonebooks && m_phonebooks->SingleStation()) return;
}

void MainWindow::HideChooseStation() { returnToMain(); }

void MainWindow::SelectAudioIO() { ShowDialog(m_audioIO, false); }

void MainWindow::HideAudioIO() { hideDialog(m_audioIO, true); }

void MainWindow::ShowAboutWindow() {
    if (m_about) m_about->show();
}

void MainWindow::ShowZuzeWindow() { hideDialog(m_about, true); }

void MainWindow::ShowOptions() { ShowOptions(-1, QString()); }

void MainWindow::ShowOptions(int tab) { ShowOptions(tab, QString()); }

void MainWindow::ShowOptions(int tab, QString object) {
    if (!m_options) return;
    m_options->showTab(tab, object);
    ShowDialog(m_options, false);
}

void MainWindow::HideOptions() { hideDialog(m_options, true); }

void MainWindow::HideSWUpdate() { hideDialog(m_swUpdate, true); }

void MainWindow::HideChooseName() { hideDialog(m_chooseName, true); }

void MainWindow::HideAskToCall() { hideDialog(m_askToCall, true); }

void MainWindow::ActivateMainWindow() { returnToMain(); }

void MainWindow::ShowEditor() {}

void MainWindow::HideEditor() { returnToMain(); }

void MainWindow::ShowFTP() {}

void MainWindow::AddStation() {}

void MainWindow::HideAddStation() { returnToMain(); }

void MainWindow::FileForPlaying() {}

void MainWindow::FileForRecording() {}

void MainWindow::ZuzeActive(bool /*on*/) {}

void MainWindow::Pickup(QString /*name*/) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    setWindowState(windowState() | Qt::WindowActive);
    show();
}

void MainWindow::AskToCall(QString name, QString button) {
    if (!m_askToCall) {
        m_askToCall = new asktocall(this);
        connect(m_askToCall, &asktocall::hideme, this, &MainWindow::HideAskToCall);
        // The user's "call" calls the station the prompt names.
        connect(m_askToCall, &asktocall::Call, this, [this](bool on) {
            if (on && m_consolePage) m_consolePage->AutoConnectOnStart();
        });
    }
    m_askToCall->setWindowTitle(QString::fromLatin1(kProductTitle));
    m_askToCall->setLabel(tr("Added to station list:\n") + name, button);
    m_askToCall->showNormal();
    m_askToCall->activateWindow();
    m_askToCall->raise();
}

bool MainWindow::CheckStationPinCode(QString name, QString seed, QString icon) {
    if (m_pinCheckRunning) return false;
    if (!m_phonebooks) return false;
    // Belongs to the station chooser once it is part of the window.
    if (!m_pinCode) m_pinCode = new stationpincode(this);
    m_pinCheckRunning = true;
    const bool accepted = m_pinCode->checkPinCode(name, seed, icon, true);
    if (!accepted) {
        if (m_phonebooks->SingleStation()) {
            QTimer::singleShot(kPinRefusedDelayMs, qApp, &QCoreApplication::quit);
        } else {
            m_phonebooks->setDefaultStation();
        }
    }
    m_pinCheckRunning = false;
    return accepted;
}

bool MainWindow::ChooseName(const QObject* receiver, const char* member, QString title, QString label,
                            QString comment, QString Name, QString format) {
    delete m_chooseName;
    m_chooseName = new choosename(this, title, label, Name, format);
    m_chooseName->SetComment(comment);
    if (!receiver || !member) return m_chooseName->showExec();
    connect(m_chooseName, &choosename::hideme, this, &MainWindow::HideChooseName, Qt::QueuedConnection);
    connect(m_chooseName, SIGNAL(newText(QString, QString)), receiver, member, Qt::QueuedConnection);
    m_chooseName->show();
    return false;
}

void MainWindow::enableMenus(bool enable) {
    // The editor's own request is ignored while it is visible (it lands
    // with the editor window).
    for (QAction* action : m_toolsMenu->actions()) action->setEnabled(enable);
    ui.actionAudio_Editor->setEnabled(true);
    ui.actionOpen_file_for_playing->setEnabled(true);
    ui.actionSound_file_Player->setEnabled(true);
    ui.actionShow_SIPplus->setEnabled(true);
    ui.actionExit->setEnabled(true);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_VolumeDown: platform.VolumeUpDown(0); break;
    case Qt::Key_VolumeUp: platform.VolumeUpDown(1); break;
    case Qt::Key_Back:
        event->accept();
        if (m_options && m_options->isVisible()) {
            m_options->hide();
            returnToMain();
        } else if (m_swUpdate && m_swUpdate->isVisible()) {
            hideDialog(m_swUpdate, true);
        } else if (m_about && m_about->isVisible()) {
            ShowZuzeWindow();
        } else if (!AudioIsOn) {
            close();
        }
        break;
    default: break;
    }
}
