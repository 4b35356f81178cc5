// Links and files handed to the main window (command line, platform
// file-open events, second starts, drops).
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLocalServer>
#include <QMimeData>
#include <QTimer>
#include <cstring>
#include <utility>

#include "AppOSX.h"
#include "CZuzeLib.h"
#include "LocalHandOver.h"
#include "MainWindow.h"
#include "ImportFile.h"
#include "Options.h"
#include "ZuzeWindow.h"
#include "phonebookIO.h"

namespace {
const char kSipCredentialsMark[] = "://sip_creds";
const char kBackupMark[] = "Backup";
const char kBackupExtension[] = ".zip";
const char kDisconnectCommand[] = "disconnect";
}  // namespace

void MainWindow::routeCommandLine() {
    if (m_pendingKind.isEmpty()) {
        doURI();
        return;
    }
    // A phone-book address that arrived while starting.
    const QString text = m_pendingUri;
    m_pendingKind.clear();
    m_pendingUri.clear();
    NewPhonebookURL(text);
}

bool MainWindow::controllerBusy() {
    const CZuzeLib* lib = ControlZuzeLib;
    if (!lib) return false;
    if (lib->m_recording || lib->m_playing) return true;
    return lib->m_callState >= CALL_CONNECTED && (lib->m_callButton || lib->m_serverMode || lib->m_receiveAlways);
}

void MainWindow::newURL(QString url) {
    m_pendingKind.clear();
    m_pendingUri = url;
    if (!m_starting) doURI();
}

void MainWindow::openDropFile(QUrl url) {
    m_pendingKind.clear();
    m_pendingUri = url.toLocalFile();
    if (!m_starting) doURI();
}

bool MainWindow::CheckCommandLine(const QList<QByteArray>& arguments) {
    if (arguments.size() < 2) return false;
    const QString first = QString::fromLocal8Bit(arguments.at(1));
    if (!first.isEmpty()) {
        m_pendingKind.clear();
        m_pendingUri = first;
        if (!m_starting) doURI();
    }
    return true;
}

void MainWindow::doURI() {
    const QString uri = m_pendingUri;
    m_pendingUri.clear();
    m_pendingKind.clear();
    // A link arriving during a call with the microphone on is dropped.
    if (!uri.isEmpty() && !controllerBusy()) onReceiveIntentInfo(uri);
}

void MainWindow::onReceiveIntentInfo(QString uri) {
    if (uri.isEmpty() || uri.startsWith(QLatin1Char('-'))) return;
    QString file = uri;
    switch (AppOSX::sortOpenText(uri)) {
    case AppOSX::OpenTarget::StationLink:
        if (uri.contains(QLatin1String(kSipCredentialsMark), Qt::CaseInsensitive)) {
            // Asks the user before anything is stored, one question at a
            // time, without holding the window; the link is never logged.
            m_prompts.start("SIP account link", uri, [this](const QString& link, PromptQueue::Done done) {
                askSipAccountLink(link, std::move(done));
            });
            return;
        }
        if (!m_phonebooks) return;
        if (m_phonebooks->AddStationFromURI(uri)) {
            // A link never calls by itself: the user presses call.
            const StationProfile& station = m_phonebooks->currentProfile;
            AskToCall(QString::fromUtf8(station.name, static_cast<int>(strnlen(station.name, sizeof station.name))),
                      QString());
        }
        return;
    case AppOSX::OpenTarget::PhonebookAddress: NewPhonebookURL(uri); return;
    case AppOSX::OpenTarget::DropFile: file = QUrl(uri).toLocalFile(); break;
    case AppOSX::OpenTarget::None: break;
    }
    if (file.isEmpty()) return;
    if (file.contains(QLatin1String(kBackupMark)) && file.contains(QLatin1String(kBackupExtension))) {
        if (m_options) m_options->doRestoreData(file);
        return;
    }
    emit handOverRequested(QStringLiteral("import"), file);
    m_prompts.ask("file import", file, [this](const QString& waited) { importFile(waited); });
}

bool MainWindow::droppedAsBusy(const char* what) {
    if (!controllerBusy()) return false;
    qWarning("hand-over: the controller is busy; a %s was dropped", what);
    return true;
}

void MainWindow::askSipAccountLink(const QString& link, PromptQueue::Done done) {
    if (droppedAsBusy("SIP account link") || !m_options) {
        done();
        return;
    }
    m_options->askSipLink(link, std::move(done));
}

void MainWindow::importFile(const QString& file) {
    if (droppedAsBusy("file import")) return;
    // Ask what to do with the file; an import becomes the console's next
    // file to play unless it is playing.
    ImportFile dialog(this);
    const int answer =
        dialog.askOptions(file, m_options ? m_options->DefaultRecordingFolder : QString(), false, false, false);
    if (answer == IMPORT_TO_RECORDINGS && !dialog.resultText.isEmpty() && m_consolePage && ControlZuzeLib &&
        !ControlZuzeLib->m_playing)
        m_consolePage->NewPlayName(dialog.resultText);
}

void MainWindow::receiveCommand(QString command) {
    if (command == QLatin1String(kDisconnectCommand) && ControlZuzeLib)
        emit ControlZuzeLib->UpdateCall(command, CALLCODE_HANG_UP);
}

void MainWindow::receiveICPMessage(const QByteArray& message) {
    const QList<QByteArray> arguments{QCoreApplication::applicationFilePath().toLatin1(), message};
    if (message.isEmpty() || !CheckCommandLine(arguments)) {
        showNormal();
        raise();
        activateWindow();
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (controllerBusy()) return;
    event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void MainWindow::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void MainWindow::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (!data || !data->hasUrls()) return;
    // The files are asked about once the drop has ended: a question asked
    // inside it would hold the program the files came from until answered.
    const QList<QUrl> urls = data->urls();
    QTimer::singleShot(0, this, [this, urls] {
        for (const QUrl& url : urls) openDropFile(url);
    });
    event->acceptProposedAction();
}

void MainWindow::startLocalServer() {
    m_localServer = LocalHandOver::listen(this);
    if (!m_localServer) return;
    // The reader is the server's child: it goes with it.
    auto* reader = new LocalHandOver::MessageReader(m_localServer);
    connect(reader, &LocalHandOver::MessageReader::messageRead, this, &MainWindow::receiveICPMessage);
}
