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

// A progress bar over the main window's central widget, one line high
// (maximum 0: busy, no figure); null without a shown window. The window
// owns it.
QProgressBar* progressBarOverWindow(int maximum) {
    QWidget* window = mainWindow();
    if (!window) return nullptr;
    auto* bar = new QProgressBar(window);
    bar->setRange(0, maximum);
    QRect place = window->rect();
    if (auto* main = qobject_cast<QMainWindow*>(window); main && main->centralWidget())
        place = main->centralWidget()->geometry();
    bar->setGeometry(place);
    bar->setFixedHeight(QFontInfo(QApplication::font()).pixelSize());
    bar->show();
    return bar;
}

// The bar of a download that is waited for. The window may close while it
// is (events run meanwhile), so the bar is held through a guarded pointer
// and deleted, if still there, when the wait ends.
class ProgressBar {
public:
    explicit ProgressBar(int maximum) : bar_(progressBarOverWindow(maximum)) {}
    ~ProgressBar() { delete bar_.data(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    QProgressBar* get() const { return bar_.data(); }

private:
    QPointer<QProgressBar> bar_;
};

// Where an address of a phone book is fetched from.
enum class Source { Web, Sftp, Ftp, LocalFile };

Source sourceOf(const QString& part) {
    if (part.startsWith(QLatin1String(kWebPrefix))) return Source::Web;
    if (part.startsWith(QLatin1String(kSftpPrefix))) return Source::Sftp;
    for (const char* prefix : kFtpPrefixes)
        if (part.startsWith(QLatin1String(prefix))) return Source::Ftp;
    return Source::LocalFile;
}

QStringList addressesOf(const QString& addresses) {
    return addresses.split(QLatin1Char(kAddressSeparator), Qt::SkipEmptyParts);
}

}  // namespace

bool phonebookIO::AddPhonebookFrom(QString addresses) {
    downloadState = -1;
    for (const QString& part : addressesOf(addresses)) {
        if (downloadState > 0) break;  // a web download is still pending
        downloadState = 1;
        switch (sourceOf(part)) {
        case Source::Web: fetchWeb(part); break;
        case Source::Sftp: downloadState = fetchByTransfer(part, true); break;
        case Source::Ftp: downloadState = fetchByTransfer(part, false); break;
        case Source::LocalFile: downloadState = fetchLocalFile(part); break;
        }
    }
    return downloadState != 0;
}

bool phonebookIO::StartPhonebookLoad(QString addresses) {
    if (loadRunning) return false;
    loadRunning = true;
    loadParts = addressesOf(addresses);
    loadState = -1;
    fetchNextLoadPart();
    return true;
}

void phonebookIO::fetchNextLoadPart() {
    delete loadBar.data();
    while (!loadParts.isEmpty()) {
        const QString part = loadParts.takeFirst();
        const Source source = sourceOf(part);
        if (source == Source::Web) {
            loadBar = progressBarOverWindow(0);
            startBookRequest(part, true);
            return;  // goes on in replyFinished
        }
        if (source == Source::LocalFile) {
            loadState = fetchLocalFile(part);
            continue;
        }
        TransferRequest request;
        QString name;
        if (!transferRequest(part, source == Source::Sftp, &request, &name)) {
            loadState = -1;
            continue;
        }
        auto* task = new TransferTask(request, this);
        loadBar = progressBarOverWindow(kPercentAll);
        if (loadBar) connect(task, &TransferTask::progress, loadBar, &QProgressBar::setValue, Qt::QueuedConnection);
        // Also a task that cannot start ends with finished.
        connect(
            task, &TransferTask::finished, this,
            [this, task, part, name] {
                const std::unique_ptr<TransferTask> ended(task);
                ended->wait();
                loadPartEnded(transferEnded(*ended, part, name));
            },
            Qt::QueuedConnection);
        task->start();
        return;
    }
    loadRunning = false;
    emit PhonebookLoadEnded(loadState != 0);
}

void phonebookIO::loadPartEnded(int state) {
    loadState = state;
    fetchNextLoadPart();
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
    request.setTransferTimeout(kStalledReplyMs);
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

QNetworkReply* phonebookIO::startBookRequest(const QString& address, bool partOfLoad) {
    QString user;
    QString password;
    QString asked = address;
    emit GetPhonebookCredentials(asked, &user, &password);
    PendingReply pending;
    pending.kind = ReplyKind::Book;
    pending.origin = address;
    pending.user = user;
    pending.password = password;
    pending.partOfLoad = partOfLoad;
    return startWebRequest(address, pending);
}

void phonebookIO::bookReplyEnded(const PendingReply& pending, int state) {
    if (pending.partOfLoad) loadPartEnded(state);
    else downloadState = state;
}

void phonebookIO::fetchWeb(const QString& address) {
    downloadAddress = address;
    bookReply = startBookRequest(address, false);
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
}

bool phonebookIO::transferRequest(const QString& address, bool sftp, TransferRequest* request, QString* name) {
    downloadAddress = address;
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty()) {
        showOpenError(QStringLiteral("Invalid Url"));
        return false;
    }
    *name = url.fileName(QUrl::FullyDecoded);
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
        if (!segments.isEmpty() && segments.last() == *name) segments.removeLast();
        QString path = QLatin1Char('/') + segments.join(QLatin1Char('/'));
        if (!segments.isEmpty()) path += QLatin1Char('/');
        target.setScheme(url.scheme());
        target.setPort(url.port() > 0 ? url.port() : 21);
        target.setPath(path + *name, QUrl::DecodedMode);
    }
    if (name->isEmpty()) {
        showOpenError(QStringLiteral("Invalid Url"));
        return false;
    }

    request->address = target.toString(QUrl::FullyEncoded);
    request->user = user;
    request->password = password;
    request->maxDownloadBytes = kMaxDownloadBytes;
    if (sftp) {
        if (!inipath.isEmpty()) QDir().mkpath(inipath);
        request->knownHostsFile = inipath.isEmpty() ? QString() : inipath + QLatin1String(kKnownHostsFile);
    }
    return true;
}

int phonebookIO::transferEnded(TransferTask& task, const QString& address, const QString& name) {
    if (task.failure() == TransferFailure::TooLarge) {
        showTooLarge(address);
        return -1;
    }
    if (task.status() != kTransferCompleted) {
        showOpenError(task.errorText());
        return -1;
    }
    downloadAddress = address;
    writephonebookfromurl(task.data(), name);
    return 0;
}

int phonebookIO::fetchByTransfer(const QString& address, bool sftp) {
    TransferRequest request;
    QString name;
    if (!transferRequest(address, sftp, &request, &name)) return -1;
    // The transfer runs on the task's thread; the window stays alive while
    // it is waited for, with its progress shown.
    TransferTask task(request);
    const ProgressBar bar(kPercentAll);
    QEventLoop loop;
    connect(&task, &TransferTask::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (bar.get()) connect(&task, &TransferTask::progress, bar.get(), &QProgressBar::setValue, Qt::QueuedConnection);
    if (task.start()) loop.exec();
    task.wait();
    return transferEnded(task, address, name);
}

int phonebookIO::fetchLocalFile(const QString& path) {
    downloadAddress = path;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        showOpenError(QString());
        return -1;
    }
    // Never more than the limit, also from a device or a pipe.
    const QByteArray data = in.read(kMaxDownloadBytes + 1);
    in.close();
    if (data.size() > kMaxDownloadBytes) {
        showTooLarge(path);
        return -1;
    }
    writephonebookfromurl(data, QFileInfo(path).fileName());
    return 0;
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
