// The main window's dialog stack: showing, hiding and wiring the dialogs,
// the prompts it runs for other parts, the menus' state and the keys
// the window handles itself.
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>

#include "CZuzeLib.h"
#include "CenterBox.h"
#include "ChooseURL.h"
#include "Edit.h"
#include "MainWindow.h"
#include "ProgramVersion.h"
#include "ZuzeWindow.h"
#include "Options.h"
#include "about.h"
#include "asktocall.h"
#include "addstation.h"
#include "callwarning.h"
#include "chooseaudioio.h"
#include "choosestation.h"
#include "choosename.h"
#include "inisettings.h"
#include "phonebookIO.h"
#include "stationpincode.h"
#include "swupdate.h"
#include "Upload.h"
#include "uploadWZT.h"
#include "xplatform.h"

namespace {
// How long after a refused station PIN the program quits or the chooser opens.
constexpr int kPinRefusedDelayMs = 250;
}  // namespace

// Focus goes to the stack's current page and not to the window itself, so that after a dialog is
// hidden the next key press reaches the page in use. Without a stack, or with an empty one, only
// the focus step is skipped.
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

// A null dialog ends the call before the return to the main window, so a hide request for a dialog
// that was never made leaves the focus where it is.
void MainWindow::hideDialog(QDialog* wid, bool backToMain) {
    if (!wid) return;
    wid->hide();
    if (backToMain) returnToMain();
}

// Also the delayed target of a refused PIN, so the checks are made when the timer fires and not
// when it is set.
void MainWindow::ChooseStations() {
    // In one-station mode the chooser is never shown.
    if (!m_chooseStation || (m_phonebooks && m_phonebooks->SingleStation())) return;
    ShowDialog(m_chooseStation, false);
}

void MainWindow::HideChooseStation() { hideDialog(m_chooseStation, true); }

void MainWindow::SelectAudioIO() { ShowDialog(m_audioIO, false); }

void MainWindow::HideAudioIO() { hideDialog(m_audioIO, true); }

void MainWindow::ShowAboutWindow() {
    if (m_about) m_about->show();
}

void MainWindow::ShowZuzeWindow() { hideDialog(m_about, true); }

void MainWindow::ShowOptions() { ShowOptions(-1, QString()); }

void MainWindow::ShowOptions(int tab) { ShowOptions(tab, QString()); }

// The shorter overloads end here, with -1 for the tab and an empty object when the caller names
// none. The tab is set before the dialog is shown, so it appears on that page.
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

// The editor exists only while shown: built on each opening, deleted when it
// asks to be hidden. Playback and the play file go through the console.
void MainWindow::ShowEditor() {
    if (!m_editor) {
        m_editor = new Edit(this);
        Edit* e = m_editor;
        // The console is the context object of these lambdas, so Qt drops the connections if it is
        // destroyed and the captured pointer is not used afterwards. Without a console the editor
        // still opens, only without this wiring.
        if (ZuzeWindow* console = m_consolePage) {
            connect(e, &Edit::EditPlay, console, [console](qint64 ms) { console->StartEditPlay(ms); });
            connect(e, &Edit::EditStop, console, [console] { console->StopPlay(); });
            connect(console, &ZuzeBase::StopEditPlay, e, &Edit::EditStopped);
            connect(console, &ZuzeBase::DisableEditWindow, e, &Edit::DisableEditWindow);
            connect(e, &Edit::NewPlayFile, console, [console](const QString& path) { console->NewPlayName(path); },
                    Qt::QueuedConnection);
        }
        connect(e, &Edit::OpenFTP, this, &MainWindow::OpenFTP);
        connect(e, &Edit::OpenWZT, this, &MainWindow::OpenWZT);
        connect(e, &Edit::ChooseNewFile, this, &MainWindow::FileForPlaying);
        connect(e, &Edit::importFile, this, &MainWindow::onReceiveIntentInfo);
        connect(e, &Edit::ChooseName, this, &MainWindow::ChooseName);
        // Queued, because HideEditor gives up the editor: it runs from the event loop, after the
        // code that emitted the signal has returned.
        connect(e, &Edit::hideme, this, &MainWindow::HideEditor, Qt::QueuedConnection);
        if (CZuzeLib* c = ControlZuzeLib) {
            connect(e, &Edit::EditShow, c, &CZuzeLib::PlayShow);
            // Direct, so the library has dealt with the new start before the emit returns,
            // whichever thread the library object belongs to.
            connect(e, &Edit::NewPlaylistStart, c, &CZuzeLib::NewPlaylistStart, Qt::DirectConnection);
            connect(c, &CZuzeLib::newPlayingSample, e, &Edit::newPlayingSample);
            connect(c, &CZuzeLib::NewPlayFileEditor, e, &Edit::newfileselected);
            connect(c, &CZuzeLib::PlayListFileNrUpdated, e, &Edit::PlayListFileNrUpdated);
        }
        if (m_options) {
            // Applied only while the editor is being built. Calling ShowEditor with the editor
            // already open just brings it to the front and does not read the options again.
            e->setPath(m_options->DefaultRecordingFolder);
            e->reloadTheme(m_options->DisplayTheme);
            e->FadeType = m_options->FadeType;
        }
        // The connection to NewPlayFileEditor reports only later changes, so the file already
        // selected has to be handed over once by hand.
        if (CZuzeLib* c = ControlZuzeLib) e->newfileselected(c->m_playFile, c->m_playIndex);
        if (m_options) {
            e->setWZT(m_options->WZTOn);
            e->setFTP(m_options->FTPOn);
        }
    }
    m_editor->show();
    m_editor->raise();
}

// The pointer is cleared at once although the object lives until the event loop deletes it. A
// ShowEditor in between therefore builds a new editor, and backFromUpload no longer counts the old
// one. A second call finds null and only returns to the main window.
void MainWindow::HideEditor() {
    if (m_editor) {
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    returnToMain();
}

void MainWindow::ShowFTP() {
    if (!m_options || !m_options->FTPOn) return;
    OpenFTP(ControlZuzeLib->PlayFilePath(), 0);
}

// A non-zero update only hands the file to a window that already exists; it neither creates nor
// shows one. Zero builds the window on first use and shows it. For example, update 1 before the
// window was ever opened has no effect, while the same call afterwards replaces its file.
void MainWindow::OpenFTP(QString file, int update) {
    if (update != 0) {
        if (m_upload) m_upload->init(file);
        return;
    }
    if (!m_upload) {
        m_upload = new Upload(this);
        connect(m_upload, &Upload::hideme, this, &MainWindow::HideFTPUpload, Qt::QueuedConnection);
        // Direct, so the signal works as a question: the slot in Options has finished by the time
        // the emit returns.
        connect(m_upload, &Upload::GetUploadCredentials, m_options, &Options::GetFTPUploadCredentials,
                Qt::DirectConnection);
        if (m_consolePage) connect(m_consolePage, &ZuzeBase::UpdateUploadFile, m_upload, &Upload::init);
    }
    m_upload->init(file);
    m_upload->show();
    m_upload->raise();
}

// Unlike the editor, the upload window is only hidden and is used again, so its connections are
// made once.
void MainWindow::HideFTPUpload() {
    if (m_upload) m_upload->hide();
    backFromUpload();
}

void MainWindow::OpenWZT(QString file, int update) {
    if (update != 0) {
        if (m_wztUpload) m_wztUpload->init(file);
        return;
    }
    // This check comes after the update branch, so turning the option off stops the window from
    // being opened but does not cut an existing one off from file changes. It also guarantees the
    // Options object that the credentials connection below needs.
    if (!m_options || !m_options->WZTOn) return;
    if (!m_wztUpload) {
        m_wztUpload = new uploadWZT(this);
        connect(m_wztUpload, &uploadWZT::hideme, this, &MainWindow::HideWZTUpload, Qt::QueuedConnection);
        connect(m_wztUpload, &uploadWZT::GetUploadCredentials, m_options, &Options::GetUploadCredentials,
                Qt::DirectConnection);
        // Another file is chosen through the console, which passes it on.
        connect(m_wztUpload, &uploadWZT::ChooseNewFile, this, &MainWindow::FileForPlaying);
        if (m_consolePage) connect(m_consolePage, &ZuzeBase::UpdateUploadFile, m_wztUpload, &uploadWZT::init);
    }
    m_wztUpload->init(file);
    m_wztUpload->show();
    m_wztUpload->raise();
}

void MainWindow::HideWZTUpload() {
    if (m_wztUpload) m_wztUpload->hide();
    backFromUpload();
}

// A non-null m_editor is enough to tell that the editor is open, since HideEditor clears the
// pointer as it hides it.
void MainWindow::backFromUpload() {
    // An upload opened from the editor goes back to the editor.
    if (m_editor) {
        m_editor->raise();
        m_editor->activateWindow();
    } else {
        returnToMain();
    }
}

void MainWindow::AddStation() {
    if (!m_phonebooks) return;
    makeStationEditor();
    // The current station is the template; without one (no station yet) the
    // editor starts from its own defaults.
    m_addStation->ShowActionIsAdd(m_phonebooks->currentBook >= 0 ? &m_phonebooks->currentProfile : nullptr);
    ShowDialog(m_addStation, false);
}

void MainWindow::EditStation(StationProfile* profile, int pb, int n) {
    if (!m_phonebooks || !profile) return;
    makeStationEditor();
    m_addStation->ShowActionIsEdit(profile, pb, n);
    ShowDialog(m_addStation, false);
}

// One dialog serves both adding and editing, so each caller must set the mode with ShowActionIsAdd
// or ShowActionIsEdit before showing it. Callers also check m_phonebooks first, as the connection
// here uses it.
void MainWindow::makeStationEditor() {
    if (m_addStation) return;
    m_addStation = new addstation(this);
    connect(m_addStation, &addstation::AddLocalStation, m_phonebooks, &phonebookIO::AddLocalStation);
    connect(m_addStation, &addstation::hideme, this, &MainWindow::HideAddStation, Qt::QueuedConnection);
}

// If the station chooser is still on screen, the focus goes back to it and not to the main window
// behind it.
void MainWindow::HideAddStation() {
    if (m_addStation) m_addStation->hide();
    if (!m_chooseStation || m_chooseStation->isHidden()) {
        returnToMain();
    } else {
        m_chooseStation->repaint();
        m_chooseStation->activateWindow();
    }
}

void MainWindow::FileForPlaying() {
    if (m_consolePage) m_consolePage->PlayFileClicked();
}

void MainWindow::FileForRecording() {
    // The console asks for the recording's name and pattern in the text
    // prompt and takes the answer as its new record name.
    if (m_consolePage) m_consolePage->RecordFileClicked();
}

void MainWindow::ZuzeActive(bool on) {
    if (m_chooseStation) m_chooseStation->setState(on);
}

void MainWindow::Pickup(QString /*name*/) {
    // The state is a set of flags, so minimized is removed and active added without touching the
    // rest. A window that was minimized and maximized comes back maximized and active.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    setWindowState(windowState() | Qt::WindowActive);
    show();
    if (m_consolePage) m_consolePage->StartStopMic(true);
}

void MainWindow::showCallNotice(QString text) {
    // Made once, without a parent, and kept for every call; its buttons go
    // to the platform, which answers and takes it down.
    if (!m_callNotice) {
        m_callNotice = std::make_unique<callwarning>();
        connect(m_callNotice.get(), &callwarning::cwbutton, &platform, &xplatform::notificationselected);
    }
    m_callNotice->setWindowTitle(QString::fromLatin1(kProductName));
    m_callNotice->setLabel(text);
    m_callNotice->showNormal();
    m_callNotice->activateWindow();
    m_callNotice->raise();
}

// The notice stays owned by m_callNotice and is shown again for the next call, so it must not
// delete itself when closed.
void MainWindow::hideCallNotice() {
    if (m_callNotice) m_callNotice->close();
}

// Returns as soon as the prompt is shown. The answer comes later through the Call signal, and a
// false one does nothing here. The prompt is built once and relabelled afterwards, which keeps the
// Call connection from being made twice and one answer from acting twice.
void MainWindow::AskToCall(QString name, QString button) {
    if (!m_askToCall) {
        m_askToCall = new asktocall(this);
        connect(m_askToCall, &asktocall::hideme, this, &MainWindow::HideAskToCall);
        // The user's "call" calls the station the prompt names.
        connect(m_askToCall, &asktocall::Call, this, [this](bool on) {
            if (on && m_consolePage) m_consolePage->AutoConnectOnStart();
        });
    }
    m_askToCall->setWindowTitle(QString::fromLatin1(kProductName));
    m_askToCall->setLabel(tr("Added to station list:\n") + name, button);
    m_askToCall->showNormal();
    m_askToCall->activateWindow();
    m_askToCall->raise();
}

// Returns whether the PIN was accepted. A request arriving while another check is still running is
// turned away with false, without the fallback that follows a refused PIN.
bool MainWindow::CheckStationPinCode(QString name, QString seed, QString icon) {
    if (m_pinCheckRunning) return false;
    if (!m_phonebooks) return false;
    if (!m_pinCode) m_pinCode = new stationpincode(m_chooseStation);
    m_pinCheckRunning = true;
    const bool accepted = m_pinCode->checkPinCode(name, seed, icon, true);
    if (!accepted) {
        // With a single station there is nothing to fall back to, so the program quits. Otherwise
        // the default station is selected, and the chooser opens only if the current profile then
        // has a seed, which means that its first character is not the terminator.
        if (m_phonebooks->SingleStation()) {
            // The delay lets this function clear its running flag and return false to the caller
            // before the program ends.
            QTimer::singleShot(kPinRefusedDelayMs, qApp, &QCoreApplication::quit);
        } else {
            m_phonebooks->setDefaultStation();
            if (m_phonebooks->currentProfile.secureSeed[0] != '\0')
                QTimer::singleShot(kPinRefusedDelayMs, this, &MainWindow::ChooseStations);
        }
    }
    m_pinCheckRunning = false;
    return accepted;
}

// Works in two ways. Without a receiver or member the prompt runs to its end and the result is
// returned; the caller then reads the text from m_chooseName, as backupData does. With both, the
// prompt is only shown and the answer goes to the member later, so the false returned here does
// not mean that the user cancelled.
bool MainWindow::ChooseName(const QObject* receiver, const char* member, QString title, QString label,
                            QString comment, QString Name, QString format) {
    // Only one prompt exists at a time. Deleting the last one also drops its connections, so an
    // old receiver gets no new answer, and its text must have been read before this point.
    delete m_chooseName;
    m_chooseName = new choosename(this, title, label, Name, format);
    m_chooseName->SetComment(comment);
    if (!receiver || !member) return m_chooseName->showExec();
    connect(m_chooseName, &choosename::hideme, this, &MainWindow::HideChooseName, Qt::QueuedConnection);
    // The slot arrives as a string, so the compiler cannot check it. A member whose parameters do
    // not fit two strings fails only at run time, with a warning from Qt.
    connect(m_chooseName, SIGNAL(newText(QString, QString)), receiver, member, Qt::QueuedConnection);
    m_chooseName->show();
    return false;
}

void MainWindow::enableMenus(bool enable) {
    // While the editor is in front, the console's state does not lock the
    // menus under it.
    if (m_consolePage && sender() == m_consolePage && m_editor && m_editor->isVisible()) return;
    // While something is on air no entry may change the station, the
    // settings, the phone books or the recording; the editor, the play file
    // and Exit stay at hand.
    for (QMenu* menu : {m_fileMenu, m_phonebookMenu, m_toolsMenu, m_helpMenu})
        if (menu)
            for (QAction* action : menu->actions()) action->setEnabled(enable);
    // Must come after the loop, which would otherwise switch these entries off again when enable
    // is false.
    for (QAction* action : {ui.actionAudio_Editor, ui.actionOpen_file_for_playing, ui.actionSound_file_Player,
                            ui.actionShow_SIPplus, ui.actionExit})
        action->setEnabled(true);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Menu:
        if (m_consolePage) m_consolePage->CueButtonLongpressed();
        break;
    case Qt::Key_VolumeDown: platform.VolumeUpDown(0); break;
    case Qt::Key_VolumeUp: platform.VolumeUpDown(1); break;
    // Each press closes one thing, the first visible one in this order. With none of them visible
    // it closes the main window, but only while AudioIsOn is false; during audio the key is
    // accepted and has no further effect.
    case Qt::Key_Back:
        event->accept();
        if (m_chooseStation && m_chooseStation->isVisible()) {
            hideDialog(m_chooseStation, true);
        } else if (m_chooseURL && m_chooseURL->isVisible()) {
            HideChooseURL();
            returnToMain();
        } else if (m_options && m_options->isVisible()) {
            m_options->hide();
            if (m_chooseStation && m_chooseStation->isHidden()) returnToMain();
        } else if (m_swUpdate && m_swUpdate->isVisible()) {
            hideDialog(m_swUpdate, true);
        } else if (m_upload && m_upload->isVisible()) {
            hideDialog(m_upload, true);
        } else if (m_addStation && m_addStation->isVisible()) {
            HideAddStation();
        } else if (m_about && m_about->isVisible()) {
            ShowZuzeWindow();
        } else if (!AudioIsOn) {
            close();
        }
        break;
    default: break;
    }
}
