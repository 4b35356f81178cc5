// One file transfer with an FTP or SFTP server through libcurl: a download
// into memory or an upload from memory or from a local file, run on a worker
// thread of its own, with percent-done progress and cancel. An upload counts
// as completed only when curl reports success and every byte went out.
//
// Addresses: "ftp://" plain FTP; "ftpes://" and "ftps://" FTP with explicit
// TLS (AUTH TLS on the control port, 21 unless the address gives one) and
// protected data; "sftp://" SSH file transfer (port 22 unless given) with
// password authentication. The address's path is the remote file; for FTP
// the folder part is entered with one CWD.
//
// Security: TLS certificates are always verified against the system's
// authorities and the PEM bundle named by SSL_CERT_FILE when that is set.
// SFTP host keys are checked against the known-hosts file of the request
// (KnownHosts.h), by host and port: a host seen for the first time is
// trusted once its key is stored there; a known host is offered only its
// stored key type and must show a stored key: another key, of any type, or
// no key of the stored type is refused before the login ("Host key
// changed: ..." naming the host, the file and the line to delete), and so
// is a new key that cannot be stored.
//
// Threads: made, started, cancelled, read and destroyed on one thread (the
// owner's, normally the GUI thread); the transfer runs on a std::thread.
// progress() and finished() are emitted from the worker thread, so connect
// them queued (the default for receivers living on the owner's thread).
// status(), percentDone() and cancel() may be called at any time; data()
// and errorText() once the task has ended. The destructor cancels a running
// transfer and joins the worker.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// States of a transfer task.
enum TransferStatus : int {
    kTransferNotStarted = 1,
    kTransferRunning = 4,
    kTransferFailed = 5,
    kTransferCancelled = 6,
    kTransferCompleted = 7,
};

// Why a transfer failed, for callers that name the failing step.
enum class TransferFailure : int {
    None = 0,
    Connect,     // no connection (refused, unreachable, time-out, TLS set-up)
    Login,       // user or password refused
    Folder,      // the remote folder could not be entered
    HostKey,     // the SFTP host key differs from the known one, or could not be stored
    Certificate, // the FTP server's TLS certificate was not accepted
    Incomplete,  // the server took fewer bytes than were sent
    TooLarge,    // the download passed the request's limit
    Other,
};

struct TransferRequest {
    enum class Direction { Download, Upload };

    // The full address with scheme, host, optional port and path; user and
    // password are taken from the fields below, not from the address.
    QString address;
    QString user;
    QString password;
    Direction direction = Direction::Download;
    // Bytes to send for an upload.
    QByteArray uploadData;
    // A local file to send instead of uploadData (read on the worker while
    // it is sent); the upload fails when it cannot be opened.
    QString uploadFile;
    // The known-hosts file of SFTP (must be set for SFTP; its folder must
    // exist, or a new host is refused since it could not be remembered).
    QString knownHostsFile;
    int connectTimeoutMs = 15000;
    // A transfer that moves no byte for this long fails.
    int idleTimeoutMs = 15000;
    // A download larger than this fails (TooLarge) and keeps nothing; 0: no
    // limit.
    qint64 maxDownloadBytes = 0;
};

class TransferTask : public QObject {
    Q_OBJECT
public:
    explicit TransferTask(TransferRequest request, QObject* parent = nullptr);
    ~TransferTask() override;
    TransferTask(const TransferTask&) = delete;
    TransferTask& operator=(const TransferTask&) = delete;

    // Starts the worker; false when the task was started before or the
    // address has no supported scheme (the task then ends as failed).
    bool start();
    // Asks a running transfer to stop; it ends as cancelled.
    void cancel();
    // Blocks until the task has ended or timeoutMs passed (negative: no
    // limit); true when it has ended. Processes no events.
    bool wait(int timeoutMs = -1);

    int status() const { return status_.load(); }
    bool ended() const;
    int percentDone() const { return percent_.load(); }
    // The downloaded bytes (after completion).
    QByteArray data() const;
    // Why the transfer failed: curl's message for the failure, the server's
    // last reply when curl gives none; empty after success.
    QString errorText() const;
    // The failing step once the task has failed; None otherwise.
    TransferFailure failure() const;

signals:
    void progress(int percent);
    void finished(int status);

private:
    void run();
    void finish(int status, const QString& error, TransferFailure failure = TransferFailure::None);

    TransferRequest request_;
    std::atomic<int> status_{kTransferNotStarted};
    std::atomic<int> percent_{0};
    std::atomic<bool> cancel_{false};
    mutable std::mutex resultLock_;  // guards data_, error_ and ended_
    std::condition_variable endedChanged_;
    QByteArray data_;
    QString error_;
    TransferFailure failure_ = TransferFailure::None;
    bool ended_ = false;
    std::thread worker_;
};
