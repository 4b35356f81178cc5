#include "TransferTask.h"

#include <QFile>
#include <QTemporaryFile>
#include <QUrl>

#include <curl/curl.h>

#include "KnownHosts.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultFtpPort = 21;
constexpr int kDefaultSshPort = 22;
constexpr int kPercentAll = 100;
// A transfer slower than one byte per second for the idle time has stalled.
constexpr long kStallBytesPerSecond = 1;
constexpr int kMsPerSecond = 1000;
// Larger reads than curl's default keep SSH and TLS uploads near line speed.
constexpr long kUploadBufferBytes = 512 * 1024;
// The changed-key text: the host, its port, the known-hosts file, the name
// its line stands under.
const char kHostKeyChanged[] =
    "Host key changed: the server %1, port %2, does not show the host key stored for it in %3, so it may be an "
    "impostor; nothing was sent to it. If its key was changed on purpose, delete the line for %4 from that file and "
    "try again.";
// libssh2's code for a key exchange that found nothing in common (its
// LIBSSH2_ERROR_KEX_FAILURE), as curl's message on a failed SSH start
// names it: "Failure establishing ssh session: -5, ...".
const char kKeyExchangeFailed[] = "session: -5,";
const char kHostKeyNotStored[] = "The host key could not be stored in ";
const char kCertificateBundleVariable[] = "SSL_CERT_FILE";

enum class Scheme { None, Ftp, FtpExplicitTls, Sftp };

Scheme schemeOf(const QString& scheme) {
    if (scheme == QLatin1String("ftp")) return Scheme::Ftp;
    if (scheme == QLatin1String("ftps") || scheme == QLatin1String("ftpes")) return Scheme::FtpExplicitTls;
    if (scheme == QLatin1String("sftp")) return Scheme::Sftp;
    return Scheme::None;
}

void initCurlOnce() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

// What the curl callbacks of one transfer share with the worker.
struct Context {
    TransferTask* task = nullptr;
    std::atomic<bool>* cancel = nullptr;
    std::atomic<int>* percent = nullptr;
    QByteArray received;
    qint64 maxReceived = 0;  // 0: no limit
    bool tooLarge = false;
    const QByteArray* upload = nullptr;
    QFile* uploadFile = nullptr;  // read instead of `upload` when set
    qint64 uploadOffset = 0;
    bool readFailed = false;
    // SFTP: the known-hosts file and the name the host stands under there.
    QString knownHosts;
    QString host;
    int port = 0;
    bool hostKeySeen = false;
    bool hostKeyChanged = false;
    bool hostKeyNotStored = false;
};

size_t onReceive(char* data, size_t size, size_t count, void* user) {
    auto* context = static_cast<Context*>(user);
    const size_t bytes = size * count;
    if (context->maxReceived > 0 && context->received.size() + static_cast<qint64>(bytes) > context->maxReceived) {
        context->tooLarge = true;
        return 0;  // curl ends the transfer with a write error
    }
    context->received.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

size_t onSend(char* buffer, size_t size, size_t count, void* user) {
    auto* context = static_cast<Context*>(user);
    if (context->uploadFile) {
        const qint64 bytes = context->uploadFile->read(buffer, static_cast<qint64>(size * count));
        if (bytes < 0) {
            context->readFailed = true;
            return CURL_READFUNC_ABORT;
        }
        context->uploadOffset += bytes;
        return static_cast<size_t>(bytes);
    }
    const qint64 left = context->upload->size() - context->uploadOffset;
    const qint64 bytes = std::min<qint64>(left, static_cast<qint64>(size * count));
    if (bytes <= 0) return 0;
    std::memcpy(buffer, context->upload->constData() + context->uploadOffset, static_cast<size_t>(bytes));
    context->uploadOffset += bytes;
    return static_cast<size_t>(bytes);
}

int onProgress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
    auto* context = static_cast<Context*>(user);
    if (context->cancel->load()) return 1;  // curl ends the transfer as aborted
    const bool sending = context->upload || context->uploadFile;
    const curl_off_t total = sending ? upTotal : downTotal;
    const curl_off_t now = sending ? upNow : downNow;
    if (total > 0) {
        const int percent = static_cast<int>(std::min<curl_off_t>(now * kPercentAll / total, kPercentAll));
        if (percent != context->percent->exchange(percent)) emit context->task->progress(percent);
    }
    return 0;
}

// The server's host key against the known hosts, by host and port: a host
// seen for the first time is trusted once its key is stored; a changed key,
// or one that cannot be stored, is refused.
int onHostKey(void* user, int, const char* key, size_t length) {
    auto* context = static_cast<Context*>(user);
    context->hostKeySeen = true;
    const QByteArray blob(key, static_cast<qsizetype>(length));
    switch (CheckKnownHost(context->knownHosts, context->host, context->port, blob)) {
    case KnownHostMatch::Known:
        return CURLKHMATCH_OK;
    case KnownHostMatch::Unknown:
        if (AddKnownHost(context->knownHosts, context->host, context->port, blob)) return CURLKHMATCH_OK;
        context->hostKeyNotStored = true;
        return CURLKHMATCH_MISSING;
    case KnownHostMatch::Changed:
        break;
    }
    context->hostKeyChanged = true;
    return CURLKHMATCH_MISMATCH;
}

// The host as curl connects to it, without IPv6 brackets.
QByteArray connectHost(const QUrl& url) { return QUrl::toAce(url.host()); }

int portOf(const QUrl& url, Scheme scheme) {
    return url.port() > 0 ? url.port() : (scheme == Scheme::Sftp ? kDefaultSshPort : kDefaultFtpPort);
}

// scheme://host:port/path with each path segment percent-encoded.
QByteArray curlAddress(const QUrl& url, Scheme scheme) {
    const int port = portOf(url, scheme);
    QByteArray host = connectHost(url);
    if (host.contains(':')) host = '[' + host + ']';
    QByteArray path;
    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
    for (int i = 0; i < segments.size(); ++i) {
        if (i > 0) path += '/';
        path += QUrl::toPercentEncoding(segments[i]);
    }
    if (!path.startsWith('/')) path.prepend('/');
    return QByteArray(scheme == Scheme::Sftp ? "sftp://" : "ftp://") + host + ':' + QByteArray::number(port) + path;
}

}  // namespace

TransferTask::TransferTask(TransferRequest request, QObject* parent) : QObject(parent), request_(std::move(request)) {}

TransferTask::~TransferTask() {
    cancel();
    if (worker_.joinable()) worker_.join();
}

bool TransferTask::start() {
    if (status_.load() != kTransferNotStarted) return false;
    const QUrl url(request_.address, QUrl::TolerantMode);
    if (!url.isValid() || schemeOf(url.scheme()) == Scheme::None || url.host().isEmpty()) {
        finish(kTransferFailed, QStringLiteral("Invalid Url"));
        return false;
    }
    initCurlOnce();
    status_.store(kTransferRunning);
    worker_ = std::thread([this] { run(); });
    return true;
}

void TransferTask::cancel() { cancel_.store(true); }

bool TransferTask::wait(int timeoutMs) {
    std::unique_lock<std::mutex> lock(resultLock_);
    if (timeoutMs < 0) {
        endedChanged_.wait(lock, [this] { return ended_; });
        return true;
    }
    return endedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return ended_; });
}

bool TransferTask::ended() const {
    std::lock_guard<std::mutex> lock(resultLock_);
    return ended_;
}

QByteArray TransferTask::data() const {
    std::lock_guard<std::mutex> lock(resultLock_);
    return data_;
}

TransferFailure TransferTask::failure() const {
    std::lock_guard<std::mutex> lock(resultLock_);
    return failure_;
}

QString TransferTask::errorText() const {
    std::lock_guard<std::mutex> lock(resultLock_);
    return error_;
}

void TransferTask::finish(int status, const QString& error, TransferFailure failure) {
    {
        std::lock_guard<std::mutex> lock(resultLock_);
        error_ = error;
        failure_ = status == kTransferFailed && failure == TransferFailure::None ? TransferFailure::Other : failure;
        status_.store(status);
        ended_ = true;
    }
    endedChanged_.notify_all();
    emit finished(status);
}

void TransferTask::run() {
    const QUrl url(request_.address, QUrl::TolerantMode);
    const Scheme scheme = schemeOf(url.scheme());
    const bool upload = request_.direction == TransferRequest::Direction::Upload;

    Context context;
    context.task = this;
    context.cancel = &cancel_;
    context.percent = &percent_;
    QFile file(request_.uploadFile);
    qint64 uploadSize = request_.uploadData.size();
    if (upload && !request_.uploadFile.isEmpty()) {
        if (!file.open(QIODevice::ReadOnly)) {
            finish(kTransferFailed, QStringLiteral("Can not open ") + request_.uploadFile);
            return;
        }
        context.uploadFile = &file;
        uploadSize = file.size();
    } else if (upload) {
        context.upload = &request_.uploadData;
    }

    CURL* curl = curl_easy_init();
    if (!curl) {
        finish(kTransferFailed, QStringLiteral("The transfer could not be set up"));
        return;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray address = curlAddress(url, scheme);
    const QByteArray user = request_.user.toUtf8();
    const QByteArray password = request_.password.toUtf8();
    const QByteArray knownHosts = request_.knownHostsFile.toUtf8();
    // SFTP to a known host: its stored keys, which curl reads to offer the
    // server only the stored key type (their check is onHostKey's).
    QTemporaryFile storedKeys;
    QByteArray storedKeysPath;
    const QByteArray bundle = qgetenv(kCertificateBundleVariable);

    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, scheme == Scheme::Sftp ? "sftp" : "ftp");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max(1, request_.idleTimeoutMs / kMsPerSecond)));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &context);
    if (upload) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, onSend);
        curl_easy_setopt(curl, CURLOPT_READDATA, &context);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(uploadSize));
    } else {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onReceive);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &context);
        context.maxReceived = request_.maxDownloadBytes;
        if (request_.maxDownloadBytes > 0)
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request_.maxDownloadBytes));
    }
    if (scheme == Scheme::Sftp) {
        curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PASSWORD));
        // Every host key goes through the known hosts (never run without a
        // known-hosts file, see below).
        context.knownHosts = request_.knownHostsFile;
        context.host = QString::fromLatin1(connectHost(url));
        context.port = portOf(url, scheme);
        curl_easy_setopt(curl, CURLOPT_SSH_HOSTKEYFUNCTION, onHostKey);
        curl_easy_setopt(curl, CURLOPT_SSH_HOSTKEYDATA, &context);
        // A known host is offered only its stored key type, as OpenSSH
        // prefers it: the server shows that key, or has none of the type
        // and the key exchange fails. Otherwise the server would pick a key
        // of another type, which a known host is refused for. curl reads
        // the keys from a file of the host's own lines in plain form (it
        // takes the first line naming the host, and a hashed or marked line
        // of another host would mislead it).
        const QByteArray lines = KnownHostLines(context.knownHosts, context.host, context.port);
        if (!lines.isEmpty() && storedKeys.open() && storedKeys.write(lines) == lines.size() && storedKeys.flush()) {
            storedKeysPath = QFile::encodeName(storedKeys.fileName());
            curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, storedKeysPath.constData());
        }
    } else {
        // One CWD to the folder, then the file by its name.
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        curl_easy_setopt(curl, CURLOPT_FTP_RESPONSE_TIMEOUT,
                         static_cast<long>(std::max(1, request_.idleTimeoutMs / kMsPerSecond)));
        if (scheme == Scheme::FtpExplicitTls) {
            curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        }
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // The system's authorities stay trusted through the default folder.
        if (!bundle.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, bundle.constData());
    }

    const CURLcode result = knownHosts.isEmpty() && scheme == Scheme::Sftp ? CURLE_SSH : curl_easy_perform(curl);
    curl_off_t uploaded = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    long connects = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
    curl_easy_cleanup(curl);

    // Success means every byte went out: a server that took less has not
    // stored the file.
    if (result == CURLE_OK && upload && (uploaded != uploadSize || context.uploadOffset != uploadSize)) {
        finish(kTransferFailed,
               QStringLiteral("Only %1 of %2 bytes were sent").arg(qint64(uploaded)).arg(uploadSize),
               TransferFailure::Incomplete);
        return;
    }
    if (result == CURLE_OK) {
        {
            std::lock_guard<std::mutex> lock(resultLock_);
            data_ = std::move(context.received);
        }
        percent_.store(kPercentAll);
        finish(kTransferCompleted, QString());
        return;
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && cancel_.load()) {
        finish(kTransferCancelled, QStringLiteral("Cancelled"));
        return;
    }
    if (context.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        finish(kTransferFailed,
               QStringLiteral("The file is larger than %1 bytes").arg(request_.maxDownloadBytes),
               TransferFailure::TooLarge);
        return;
    }
    TransferFailure failure = TransferFailure::Other;
    switch (result) {
    case CURLE_PEER_FAILED_VERIFICATION:
        // FTP over TLS: the server's certificate was not accepted. (SFTP
        // host keys are told apart below.)
        failure = scheme == Scheme::Sftp ? TransferFailure::HostKey : TransferFailure::Certificate;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_USE_SSL_FAILED:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
        failure = TransferFailure::Connect;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        if (connects == 0) failure = TransferFailure::Connect;
        break;
    case CURLE_LOGIN_DENIED:
        failure = TransferFailure::Login;
        break;
    case CURLE_REMOTE_ACCESS_DENIED:
        // FTP: the CWD into the folder was refused.
        if (scheme != Scheme::Sftp) failure = TransferFailure::Folder;
        break;
    default:
        break;
    }
    // A known host that had no key of the stored type to show.
    if (result == CURLE_FAILED_INIT && !storedKeysPath.isEmpty() && !context.hostKeySeen &&
        QByteArray(errorBuffer).contains(kKeyExchangeFailed))
        context.hostKeyChanged = true;
    if (context.hostKeyChanged || context.hostKeyNotStored) failure = TransferFailure::HostKey;
    QString error;
    if (context.hostKeyChanged)
        error = QString::fromLatin1(kHostKeyChanged)
                    .arg(context.host, QString::number(context.port), request_.knownHostsFile,
                         KnownHostName(context.host, context.port));
    else if (context.hostKeyNotStored) error = QLatin1String(kHostKeyNotStored) + request_.knownHostsFile;
    else if (knownHosts.isEmpty() && scheme == Scheme::Sftp)
        error = QStringLiteral("No known-hosts file for the host key check");
    else if (errorBuffer[0] != '\0') error = QString::fromUtf8(errorBuffer).trimmed();
    else error = QString::fromUtf8(curl_easy_strerror(result));
    finish(kTransferFailed, error, failure);
}
