// Links and files handed to the main window, and the calls into the theme,
// language and hand-over code, each kept in one place.
#include <QLocalServer>

#include "AppOSX.h"
#include "MainWindow.h"

namespace {
// The name of the single-instance server a second start hands its argument to.
const char kLocalServerName[] = "com.quorvan.vqcm";
}  // namespace

void MainWindow::handOver(const QString& kind, const QString& text) {
    if (m_starting) {
        // Acted on by the start-up completion, once the phone books are loaded.
        m_pendingKind = kind;
        m_pendingUri = text;
        return;
    }
    emit handOverRequested(kind, text);
}

void MainWindow::newURL(QString url) { handOver(QStringLiteral("url"), url); }

void MainWindow::NewPhonebookURL(QString url) { handOver(QStringLiteral("phonebook"), url); }

void MainWindow::openDropFile(QUrl url) { handOver(QStringLiteral("file"), url.toString()); }

void MainWindow::PhonebookFromFile() {}

void MainWindow::PhonebookFromInternetMenu() {}

void MainWindow::CheckCommandLine(const QList<QByteArray>& arguments) {
    if (arguments.size() < 2) return;
    const QString first = QString::fromLocal8Bit(arguments.at(1));
    if (first.isEmpty() || first.startsWith(QLatin1Char('-'))) return;
    switch (AppOSX::sortOpenText(first)) {
    case AppOSX::OpenTarget::StationLink: newURL(first); break;
    case AppOSX::OpenTarget::PhonebookAddress: NewPhonebookURL(first); break;
    case AppOSX::OpenTarget::DropFile: openDropFile(QUrl(first)); break;
    case AppOSX::OpenTarget::None: handOver(QStringLiteral("import"), first); break;
    }
}

void MainWindow::nightMode(int style) { m_themeStyle = style; }

void MainWindow::retranslate(int language) { Q_UNUSED(language); }

void MainWindow::startLocalServer() {
    QLocalServer::removeServer(QString::fromLatin1(kLocalServerName));
    m_localServer = new QLocalServer(this);
    m_localServer->listen(QString::fromLatin1(kLocalServerName));
}
