// Fetching phone books: the address list, web requests with their wait,
// FTP/FTPES/SFTP transfers, local files, re-reading books and the icon
// archives beside the books.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <memory>

#include "NetworkProxy.h"
#include "PhonebookFiles.h"
#include "PhonebookKeys.h"
#include "PhonebookMessage.h"
#include "StationCsvReader.h"
#include "TlsTrust.h"
#include "TransferTask.h"
#include "UserAgents.h"
#include "ZipReader.h"
#include "inipath.h"
#include "phonebookIO.h"

namespace {

const char kAddressSeparator = ';';
const char kWebPrefix[] = "http";
const char kSftpPrefix[] = "sftp:";
const char kFtpPrefixes[][7] = {"ftp:", "ftps:", "ftpes:"};
const char kHttpsScheme[] = "https";
const char kKnownHostsFile[] = "known_hosts";
constexpr int kFirstWaitMs = 5000;
// The set holds only the local book and "Web links".
constexpr int kBooksBeforeDownloads = 2;
// From the third book on, stations are locked unless their file says not.
constexpr int kUnlockedBooks = 2;
constexpr int kPhonebookCodecSet = 0;
// An icon larger than this is left in its archive.
constexpr qint64 kMaxIconBytes = 4 * 1024 * 1024;
// Short event-processing slices while a transfer runs.
constexpr int kEventSliceMs = 50;
constexpr int kPercentAll = 100;

QString openErrorTitle() { return QObject::tr("Open error"); }

// The main window while one is shown (the progress bar sits over it): the
// shown main window first, else the active window or any shown one.
QWidget* mainWindow() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops)
        if (top->isVisible() && qobject_cast<QMainWindow*>(top)) return top;
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* top : tops)
        if (top->isVisible() && !qobject_cast<QMessageBox*>(top)) return top;
    return nullptr;
}

// A progress bar over the main window's central widget, one line high;
// none without a shown window. The window owns it and may close while a
// download is waited for (events run meanwhile), so it is held through a
// guarded pointer and deleted, if still there, when the wait ends.
class ProgressBar {
public:
    explicit ProgressBar(int maximum) {
        QWidget* window = mainWindow();
        if (!window) return;
        bar_ = new QProgressBar(window);
        bar_->setRange(0, maximum);
        QRect place = window->rect();
        if (auto* main = qobject_cast<QMainWindow*>(window); main && main->centralWidget())
            place = main->centralWidget()->geometry();
        bar_->setGeometry(place);
        bar_->setFixedHeight(QFontInfo(QApplication::font()).pixelSize());
        bar_->show();
    }
    ~ProgressBar() { delete bar_.data(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    QProgressBar* get() const { return bar_.data(); }

private:
    QPointer<QProgressBar> bar_;
};

bool isFtpAddress(const QString& part) {
    for (const char* prefix : kFtpPrefixes)
        if (part.startsWith(QLatin1String(prefix))) return true;
    return false;
}

}  // namespace

bool phonebookIO::AddPhonebookFrom(QString addresses) {
    const QStringList parts = addresses.split(QLatin1Char(kAddressSeparator), Qt::SkipEmptyParts);
    downloadState = -1;
    for (const QString& part : parts) {
        if (downloadState > 0) break;  // a web download is still pending
        downloadState = 1;
        if (part.startsWith(QLatin1String(kWebPrefix))) fetchWeb(part);
        else if (part.startsWith(QLatin1String(kSftpPrefix))) fetchByTransfer(part, true);
        else if (isFtpAddress(part)) fetchByTransfer(part, false);
        else fetchLocalFile(part);
    }
    return downloadState != 0;
}

QNetworkAccessManager* phonebookIO::networkManager() {
    if (!manager) {
        manager = new QNetworkAccessManager(this);
        AddNetWorkProxy(manager);
        connect(manager, &QNetworkAccessManager::finished, this, &phonebookIO::replyFinished);
        connect(manager, &QNetworkAccessManager::sslErrors, this, &phonebookIO::sslErrors);
    }
    return manager;
}

QNetworkReply* phonebookIO::startWebRequest(const QString& url, PendingReply pending) {
    const QUrl target(url, QUrl::TolerantMode);
    QNetworkRequest request(target);
    request.setRawHeader("User-Agent", WebUserAgent);
    request.setSslConfiguration(TrustedTlsConfiguration());
    // Redirects come back to replyFinished, which decides about credentials.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Basic credentials only over https, and only to the first address's
    // scheme, host and port; a user name inside the address is left to it.
    const QUrl origin(pending.origin, QUrl::TolerantMode);
    const bool sameServer = target.scheme() == origin.scheme() && target.host() == origin.host() &&
                            target.port() == origin.port();
    if (!pending.user.isEmpty() && target.userName().isEmpty() && target.scheme() == QLatin1String(kHttpsScheme) &&
        sameServer)
        request.setRawHeader("Authorization",
                             "Basic " + (pending.user + QLatin1Char(':') + pending.password).toUtf8().toBase64());
    pending.address = url;
    QNetworkReply* reply = networkManager()->get(request);
    pendingReplies.insert(reply, pending);
    // Announced or received, nothing larger than the limit is kept.
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (received > kMaxDownloadBytes || total > kMaxDownloadBytes) refuseOversizedReply(reply);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply->bytesAvailable() > kMaxDownloadBytes) refuseOversizedReply(reply);
    });
    return reply;
}

void phonebookIO::refuseOversizedReply(QNetworkReply* reply) {
    const auto found = pendingReplies.find(reply);
    if (found == pendingReplies.end() || found->tooLarge) return;
    found->tooLarge = true;
    reply->abort();  // ends in replyFinished
}

void phonebookIO::forgetReply(QNetworkReply* reply) {
    pendingReplies.remove(reply);
    if (bookReply == reply) bookReply = nullptr;
    if (iconsReply == reply) iconsReply = nullptr;
    if (roomsReply == reply) roomsReply = nullptr;
    reply->deleteLater();
}

void phonebookIO::fetchWeb(const QString& address) {
    downloadAddress = address;
    QString user;
    QString password;
    QString asked = address;
    emit GetPhonebookCredentials(asked, &user, &password);
    PendingReply pending;
    pending.kind = ReplyKind::Book;
    pending.origin = address;
    pending.user = user;
    pending.password = password;
    bookReply = startWebRequest(address, pending);
    waitForResponse(kFirstWaitMs);
}

bool phonebookIO::waitForResponse(int ms) {
    downloadTimer.start();
    {
        const ProgressBar bar(ms);
        while (downloadState > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
            const qint64 elapsed = downloadTimer.elapsed();
            if (elapsed > ms) break;
            if (QProgressBar* shown = bar.get()) shown->setValue(static_cast<int>(elapsed));
        }
    }
    const bool stillPending = downloadState > 0;
    if (stillPending && phonebookCount <= kBooksBeforeDownloads) {
        std::unique_ptr<QMessageBox> box;
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            box = std::make_unique<QMessageBox>(QMessageBox::Information, tr("Phonebook loading"),
                                                tr("Please wait while downloading the Stations"));
            box->setModal(false);
            box->show();
        }
        while (downloadState > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, kEventSliceMs);
        if (box) box->done(0);
    }
    return stillPending;
}

void phonebookIO::showOpenError(const QString& message) {
    ShowPhonebookMessage(QMessageBox::Critical, openErrorTitle(),
                         QStringLiteral("Can not load phonebook\n%1").arg(message));
    downloadState = -1;
}

void phonebookIO::fetchByTransfer(const QString& address, bool sftp) {
    downloadAddress = address;
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty()) {
        showOpenError(QStringLiteral("Invalid Url"));
        return;
    }
    const QString name = url.fileName(QUrl::FullyDecoded);
    QString user = url.userName(QUrl::FullyDecoded);
    QString password = url.password(QUrl::FullyDecoded);
    if (user.isEmpty()) {
        QString asked = address;
        emit GetPhonebookCredentials(asked, &user, &password);
    }

    QUrl target;
    target.setHost(url.host(QUrl::FullyDecoded));
    if (sftp) {
        target.setScheme(QStringLiteral("sftp"));
        target.setPort(url.port() > 0 ? url.port() : 22);
        target.setPath(url.path(QUrl::FullyDecoded), QUrl::DecodedMode);
    } else {
        // The folder is the path without its last segment when that is the
        // file name; doubled, leading and trailing slashes go.
        QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!segments.isEmpty() && segments.last() == name) segments.removeLast();
        QString path = QLatin1Char('/') + segments.join(QLatin1Char('/'));
        if (!segments.isEmpty()) path += QLatin1Char('/');
        target.setScheme(url.scheme());
        target.setPort(url.port() > 0 ? url.port() : 21);
        target.setPath(path + name, QUrl::DecodedMode);
    }
    if (name.isEmpty()) {
        showOpenError(QStringLiteral("Invalid Url"));
        return;
    }

    TransferRequest request;
    request.address = target.toString(QUrl::FullyEncoded);
    request.user = user;
    request.password = password;
    request.maxDownloadBytes = kMaxDownloadBytes;
    if (sftp) {
        if (!inipath.isEmpty()) QDir().mkpath(inipath);
        request.knownHostsFile = inipath.isEmpty() ? QString() : inipath + QLatin1String(kKnownHostsFile);
    }
    // The transfer runs on the task's thread; the window stays alive while
    // it is waited for, with its progress shown.
    TransferTask task(request);
    const ProgressBar bar(kPercentAll);
    QEventLoop loop;
    connect(&task, &TransferTask::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (bar.get()) connect(&task, &TransferTask::progress, bar.get(), &QProgressBar::setValue, Qt::QueuedConnection);
    if (task.start()) loop.exec();
    task.wait();
    if (task.failure() == TransferFailure::TooLarge) {
        showTooLarge(address);
        downloadState = -1;
        return;
    }
    if (task.status() != kTransferCompleted) {
        showOpenError(task.errorText());
        return;
    }
    writephonebookfromurl(task.data(), name);
    downloadState = 0;
}

void phonebookIO::fetchLocalFile(const QString& path) {
    downloadAddress = path;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        showOpenError(QString());
        return;
    }
    // Never more than the limit, also from a device or a pipe.
    const QByteArray data = in.read(kMaxDownloadBytes + 1);
    in.close();
    if (data.size() > kMaxDownloadBytes) {
        showTooLarge(path);
        downloadState = -1;
        return;
    }
    writephonebookfromurl(data, QFileInfo(path).fileName());
    downloadState = 0;
}

int phonebookIO::ReloadPhonebook(int book) {
    if (book < 0 || book >= phonebookCount || phonebookDir.isEmpty()) return 0;
    const QString file = phonebooks[book]->fileName;
    if (!IsPlainFileName(file)) return 0;
    QFile in(phonebookDir + file);
    if (!in.open(QIODevice::ReadOnly)) return 0;
    QByteArray raw = in.readAll();
    const QByteArray data = DecryptPhonebookData(raw);
    return data.isEmpty() ? 0 : UpdatePhonebook(data, book);
}

int phonebookIO::UpdatePhonebook(QByteArray data, int book) {
    if (book < 0 || book >= phonebookCount || data.isEmpty()) return 0;
    int n = 0;
    StationProfile** table = ParseStationList(data.constData(), static_cast<int>(data.size()), &n,
                                              kPhonebookCodecSet, book >= kUnlockedBooks ? 1 : 0);
    if (n <= 0 || !table) return 0;
    const QString file = phonebooks[book]->fileName;
    const QString address = phonebooks[book]->address;
    auto fresh = std::make_unique<PhoneBook>(file, address, QString());
    for (int i = 0; i < n; ++i) {
        StationProfile station = *table[i];
        std::memset(station.folder, 0, sizeof station.folder);
        fresh->AddProfile(&station);
    }
    phonebooks[book] = std::move(fresh);
    return n;
}

void phonebookIO::LoadIcons(const QString& file) {
    if (phonebookDir.isEmpty() || !IsPlainFileName(file)) return;
    const QString path = QDir::toNativeSeparators(phonebookDir + csv2icons(file));
    ZipReader archive;
    if (!archive.open(path)) return;
    if (UnpackedArchiveBytes(archive) > kMaxUnpackedIconBytes) {
        qWarning("phone books: the icon archive %s unpacks to more than %lld bytes; its icons are not loaded",
                 qPrintable(path), static_cast<long long>(kMaxUnpackedIconBytes));
        return;
    }
    // A folder of our own: nothing else can place or replace files in it.
    // Each picture passes through it on its own, and all of them together
    // stay within the limit whatever the archive claims.
    QTemporaryDir unpacked(QStandardPaths::writableLocation(QStandardPaths::TempLocation) +
                           QStringLiteral("/vexa-icons-XXXXXX"));
    if (!unpacked.isValid()) return;
    qint64 budget = kMaxUnpackedIconBytes;
    for (int i = 0; i < archive.entryCount() && budget > 0; ++i) {
        const ZipEntryInfo entry = archive.entry(i);
        if (entry.directory || entry.special || !ZipReader::isSafeEntryName(entry.name) ||
            entry.name.contains(QLatin1Char('/')))
            continue;
        QByteArray picture;
        if (!archive.read(i, std::min(kMaxIconBytes, budget), &picture)) continue;
        budget -= picture.size();
        const QString unpackedPath = unpacked.filePath(entry.name);
        QFile out(unpackedPath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(picture) != picture.size()) continue;
        out.close();
        PhoneBook::addIcon(QDir::toNativeSeparators(unpackedPath));
        QFile::remove(unpackedPath);
    }
}

void phonebookIO::fetchProvisionedPhonebook(const QString& address) {
    if (!address.isEmpty()) AddPhonebookFrom(address);
}

void phonebookIO::loadBookIcons(const QString& file) { LoadIcons(file); }
