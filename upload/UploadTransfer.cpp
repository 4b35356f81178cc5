// The transfer half of the upload dialog: start, poll, progress, end.
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "TransferTask.h"
#include "Upload.h"
#include "UploadAddress.h"
#include "inipath.h"

namespace {
constexpr int kPollMs = 1000;
constexpr int kPercentAll = 100;
constexpr int kTimeoutMs = 15000;
// Shared with the phone-book transfers: the SFTP hosts seen so far.
const char kKnownHostsFile[] = "known_hosts";
}  // namespace

void Upload::endWithFailure(const QString& text) {
    setStatus(text);
    finished();
}

void Upload::connectAndSend() {
    progressBar->setRange(0, kPercentAll);
    progressBar->setValue(0);
    const bool sftp = uploadaddress::isSftp(m_uploadUrl);
    if (!m_uploadUrl.isValid() || m_uploadUrl.host().isEmpty()) {
        endWithFailure(QStringLiteral("Invalid Url"));
        return;
    }
    m_ftpDirectory = sftp ? QString()
                          : uploadaddress::ftpDirectory(m_uploadUrl.path(QUrl::FullyDecoded), m_remoteFileName);

    TransferRequest request;
    request.address = uploadaddress::transferAddress(m_uploadUrl, m_serverUrl, m_remoteFileName);
    request.user = m_uploadUrl.userName(QUrl::FullyDecoded);
    request.password = m_uploadUrl.password(QUrl::FullyDecoded);
    request.direction = TransferRequest::Direction::Upload;
    request.uploadFile = m_temporaryFile.fileName();
    request.connectTimeoutMs = kTimeoutMs;
    request.idleTimeoutMs = kTimeoutMs;
    if (sftp && !inipath.isEmpty()) {
        // The data folder holds the known hosts; a new host is trusted only
        // once it is stored there.
        QDir().mkpath(inipath);
        request.knownHostsFile = inipath + QLatin1String(kKnownHostsFile);
    }

    m_task = std::make_unique<TransferTask>(std::move(request));
    connect(m_task.get(), &TransferTask::progress, progressBar, &QProgressBar::setValue, Qt::QueuedConnection);
    // The end is seen at once as well as by the poll, so Stop answers fast.
    connect(m_task.get(), &TransferTask::finished, this, &Upload::ckupdate, Qt::QueuedConnection);
    if (!m_task->start()) {
        m_task.reset();
        endWithFailure(tr("Can not start uploading"));
        return;
    }
    m_pollTimer->start(kPollMs);
    setStatus(tr("Uploading: ") + m_remoteFileName);
    Exit->setText(tr("Hide"));
}

void Upload::ckupdate() {
    if (!m_task || !m_task->ended()) return;
    const int status = m_task->status();
    const TransferFailure failure = m_task->failure();
    const QString error = m_task->errorText();
    m_pollTimer->stop();
    m_task.reset();
    const bool sftp = uploadaddress::isSftp(m_uploadUrl);
    QString text;
    if (status == kTransferCancelled) {
        text = tr("FTP cancelled");
    } else if (status == kTransferCompleted) {
        text = tr("Upload ready: ") + m_remoteFileName;
        progressBar->setValue(progressBar->maximum());
    } else {
        switch (failure) {
        case TransferFailure::Connect:
            text = tr("Can not connect");
            break;
        case TransferFailure::Login:
            text = sftp ? tr("Can not log in") : tr("Can not connect");
            break;
        case TransferFailure::Folder:
            text = tr("Can not change to directory ") + m_ftpDirectory;
            break;
        case TransferFailure::HostKey:
            text = error;
            break;
        case TransferFailure::Certificate:
            // Named as the phone-book and archive downloads name it.
            text = tr("SSL certificate error:\n") + error;
            break;
        default:
            text = tr("FTP error");
            break;
        }
    }
    endWithFailure(text);
}
