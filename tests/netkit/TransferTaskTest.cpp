// Transfer tasks against a server that never answers (cancel, idle limit),
// against vsftpd with explicit TLS (upload, download, progress) and against
// two sshd on two ports of one host (known hosts).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "FileServerPeers.h"
#include "TransferTask.h"

namespace {

void ensureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_netkit";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // kept until the program ends
}

// A TCP port on 127.0.0.1 that takes connections and never says a word.
struct SilentServer {
    int fd = -1;
    int port = 0;
    SilentServer() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd); }
};

// Starts the task and processes events until its finished() arrived; 0 when
// it did not arrive in time, -1 when the task did not start. The signal is
// connected before the start: a task that fails at once (a file it cannot
// read) may send it before start() has even returned.
int startAndAwaitFinished(TransferTask& task, int timeoutMs) {
    int status = 0;
    QObject::connect(&task, &TransferTask::finished, [&status](int s) { status = s; });
    if (!task.start()) return -1;
    QElapsedTimer timer;
    timer.start();
    while (status == 0 && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return status;
}

TEST(TransferTask, CancelEndsARunningTransferAsCancelled) {
    ensureApp();
    SilentServer server;
    TransferRequest request;
    request.address = QString("ftp://127.0.0.1:%1/file.csv").arg(server.port);
    request.user = "u";
    request.password = "p";
    TransferTask task(request);
    int status = 0;
    QObject::connect(&task, &TransferTask::finished, [&status](int s) { status = s; });
    ASSERT_TRUE(task.start());
    EXPECT_EQ(task.status(), kTransferRunning);
    EXPECT_FALSE(task.start()) << "once only";
    task.cancel();
    ASSERT_TRUE(task.wait(20000));
    EXPECT_EQ(task.status(), kTransferCancelled);
    QElapsedTimer timer;
    timer.start();
    while (status == 0 && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(status, kTransferCancelled) << "finished() reaches the owner's thread";
}

TEST(TransferTask, ASilentServerFailsAfterTheIdleTime) {
    ensureApp();
    SilentServer server;
    TransferRequest request;
    request.address = QString("ftpes://127.0.0.1:%1/file.csv").arg(server.port);
    request.idleTimeoutMs = 1000;
    TransferTask task(request);
    EXPECT_EQ(startAndAwaitFinished(task, 30000), kTransferFailed);
    EXPECT_FALSE(task.errorText().isEmpty());
}

TEST(TransferTask, AddressesWithoutATransferSchemeAreRefused) {
    ensureApp();
    for (const char* address : {"http://127.0.0.1/x.csv", "ftp://", "file:///etc/passwd", "sftp:///x"}) {
        TransferRequest request;
        request.address = address;
        TransferTask task(request);
        EXPECT_FALSE(task.start()) << address;
        EXPECT_EQ(task.status(), kTransferFailed) << address;
        EXPECT_EQ(task.errorText(), "Invalid Url");
    }
}

TEST(TransferTask, SftpWithoutAKnownHostsFileIsRefused) {
    ensureApp();
    SilentServer server;
    TransferRequest request;
    request.address = QString("sftp://127.0.0.1:%1/x.csv").arg(server.port);
    TransferTask task(request);
    EXPECT_EQ(startAndAwaitFinished(task, 20000), kTransferFailed);
}

TEST(TransferTask, FailuresNameTheirStep) {
    ensureApp();
    const vexatest::ClosedTcpPort closed;
    const int closedPort = closed.port();
    TransferRequest refused;
    refused.address = QString("ftp://127.0.0.1:%1/in/x.bin").arg(closedPort);
    refused.direction = TransferRequest::Direction::Upload;
    refused.uploadData = "x";
    TransferTask connect(refused);
    EXPECT_EQ(startAndAwaitFinished(connect, 20000), kTransferFailed);
    EXPECT_EQ(connect.failure(), TransferFailure::Connect);

    TransferRequest missing = refused;
    missing.uploadFile = "/nonexistent/vexa-upload-source.wav";
    TransferTask unreadable(missing);
    EXPECT_EQ(startAndAwaitFinished(unreadable, 20000), kTransferFailed);
    EXPECT_EQ(unreadable.failure(), TransferFailure::Other);
    EXPECT_TRUE(unreadable.errorText().contains("vexa-upload-source.wav"));
}

TEST(TransferTask, UploadAndDownloadOverExplicitTls) {
    ensureApp();
    ASSERT_TRUE(vexatest::ensureTestLogin());
    const std::string dir = vexatest::makeTempDir("vexa-transfer");
    vexatest::runCommand("chmod 755 '" + dir + "'");
    std::string output;
    ASSERT_TRUE(vexatest::makeTestCertificates(dir, "testca", "server", &output)) << output;
    setenv("SSL_CERT_FILE", (dir + "/testca.pem").c_str(), 1);
    const std::string folder = vexatest::makeLoginFolder("vexa-transfer");
    ASSERT_FALSE(folder.empty());
    {
        vexatest::VsftpdPeer ftp;
        ASSERT_TRUE(ftp.start(dir, dir + "/server.pem", dir + "/server.key"))
            << vexatest::readFile(dir + "/vsftpd.out");
        const QString address = QString("ftpes://127.0.0.1:%1/%2/up.bin")
                                    .arg(ftp.port())
                                    .arg(QString::fromStdString(folder.substr(std::string("/home/vexatest/").size())));
        QByteArray payload(300000, '\0');
        for (int i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);

        TransferRequest up;
        up.address = address;
        up.user = vexatest::kTestLogin;
        up.password = vexatest::kTestLoginPassword;
        up.direction = TransferRequest::Direction::Upload;
        up.uploadData = payload;
        TransferTask upload(up);
        EXPECT_EQ(startAndAwaitFinished(upload, 30000), kTransferCompleted) << upload.errorText().toStdString() << ftp.log();
        EXPECT_EQ(upload.percentDone(), 100);

        TransferRequest down = up;
        down.direction = TransferRequest::Direction::Download;
        down.uploadData.clear();
        TransferTask download(down);
        int lastProgress = -1;
        QObject::connect(&download, &TransferTask::progress, [&lastProgress](int p) { lastProgress = p; });
        EXPECT_EQ(startAndAwaitFinished(download, 30000), kTransferCompleted) << download.errorText().toStdString();
        EXPECT_EQ(download.data(), payload);
        EXPECT_TRUE(download.errorText().isEmpty());
        EXPECT_GE(lastProgress, 0) << "progress was reported";
    }
    unsetenv("SSL_CERT_FILE");
    vexatest::runCommand("rm -rf '" + dir + "' '" + folder + "'");
}

// An SFTP upload of a few bytes, waited for.
std::unique_ptr<TransferTask> sftpUpload(const std::string& knownHosts, int port, const std::string& path) {
    TransferRequest request;
    request.address = QString("sftp://127.0.0.1:%1%2").arg(port).arg(QString::fromStdString(path));
    request.user = vexatest::kTestLogin;
    request.password = vexatest::kTestLoginPassword;
    request.direction = TransferRequest::Direction::Upload;
    request.uploadData = "hello";
    request.knownHostsFile = QString::fromStdString(knownHosts);
    auto task = std::make_unique<TransferTask>(request);
    task->start();
    task->wait(60000);
    return task;
}

// One port of one host: first the real server with an ed25519 key, stored
// on first use; then impostors on the same port with a key of another type.
// Each is refused as a changed key before any login (sshd never sees a
// password), and the known hosts keep the one stored key. The real server
// is still taken afterwards, also when it holds keys of both types.
TEST(TransferTask, AKnownSftpHostIsRefusedAKeyOfAnotherType) {
    ensureApp();
    ASSERT_TRUE(vexatest::ensureTestLogin());
    const std::string dir = vexatest::makeTempDir("vexa-keytypes");
    vexatest::runCommand("chmod 755 '" + dir + "' && mkdir -p '" + dir + "/data'");
    const std::string folder = vexatest::makeLoginFolder("vexa-keytypes");
    ASSERT_FALSE(folder.empty());
    const std::string knownHosts = dir + "/data/known_hosts";
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        vexatest::runCommand("mkdir -p '" + dir + "/" + type + "'");
        ASSERT_TRUE(vexatest::makeHostKey(dir + "/" + type + "/key", type)) << type;
    }
    int port = 0;
    std::string stored;
    {
        vexatest::SshdPeer real;
        ASSERT_TRUE(real.start(dir + "/ed25519", dir + "/ed25519/key")) << real.log();
        port = real.port();
        const std::unique_ptr<TransferTask> first = sftpUpload(knownHosts, port, folder + "/first.txt");
        ASSERT_EQ(kTransferCompleted, first->status()) << first->errorText().toStdString() << real.log();
        stored = vexatest::readFile(knownHosts);
        ASSERT_EQ(stored.rfind("[127.0.0.1]:" + std::to_string(port) + " ssh-ed25519 ", 0), 0u) << stored;
    }
    const QString changed = QString("Host key changed: the server 127.0.0.1, port %1, does not show the host key "
                                    "stored for it in %2, so it may be an impostor; nothing was sent to it. If its "
                                    "key was changed on purpose, delete the line for [127.0.0.1]:%1 from that file "
                                    "and try again.")
                                .arg(port)
                                .arg(QString::fromStdString(knownHosts));
    for (const char* type : {"ecdsa", "rsa"}) {
        vexatest::SshdPeer impostor;
        ASSERT_TRUE(impostor.start(dir + "/" + type, dir + "/" + type + "/key", port)) << type << impostor.log();
        const std::unique_ptr<TransferTask> task = sftpUpload(knownHosts, port, folder + "/" + type + ".txt");
        EXPECT_EQ(kTransferFailed, task->status()) << type;
        EXPECT_EQ(TransferFailure::HostKey, task->failure()) << type;
        EXPECT_EQ(changed.toStdString(), task->errorText().toStdString()) << type;
        EXPECT_EQ(stored, vexatest::readFile(knownHosts)) << type << ": nothing is added";
        const std::string log = impostor.log();
        EXPECT_EQ(log.find("password"), std::string::npos) << type << ": " << log;
        EXPECT_EQ(log.find("Accepted"), std::string::npos) << type << ": " << log;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/" + type + ".txt"))) << type;
    }
    // The real server, which now also holds an ECDSA key (one the SSH
    // library would pick by itself): offered only the stored type, it shows
    // its stored key and is taken.
    {
        vexatest::SshdPeer real;
        ASSERT_TRUE(real.start(dir + "/ed25519", {dir + "/ecdsa/key", dir + "/ed25519/key"}, port)) << real.log();
        const std::unique_ptr<TransferTask> again = sftpUpload(knownHosts, port, folder + "/again.txt");
        EXPECT_EQ(kTransferCompleted, again->status()) << again->errorText().toStdString() << real.log();
        EXPECT_EQ(stored, vexatest::readFile(knownHosts));
    }
    vexatest::runCommand("rm -rf '" + dir + "' '" + folder + "'");
}

// Two SSH servers on two ports of one host, each with its own key: both are
// trusted on first use and remembered apart; a server whose key changed is
// refused; a host key that cannot be remembered is refused too.
TEST(TransferTask, SftpServersOnTwoPortsOfOneHostAreKnownApart) {
    ensureApp();
    ASSERT_TRUE(vexatest::ensureTestLogin());
    const std::string dir = vexatest::makeTempDir("vexa-knownhosts");
    vexatest::runCommand("chmod 755 '" + dir + "' && mkdir -p '" + dir + "/a' '" + dir + "/b' '" + dir + "/data'");
    const std::string folder = vexatest::makeLoginFolder("vexa-knownhosts");
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(vexatest::makeHostKey(dir + "/a/key"));
    ASSERT_TRUE(vexatest::makeHostKey(dir + "/b/key"));
    const std::string knownHosts = dir + "/data/known_hosts";
    {
        vexatest::SshdPeer first, second;
        ASSERT_TRUE(first.start(dir + "/a", dir + "/a/key")) << first.log();
        ASSERT_TRUE(second.start(dir + "/b", dir + "/b/key")) << second.log();
        for (const vexatest::SshdPeer* peer : {&first, &second}) {
            const std::unique_ptr<TransferTask> task = sftpUpload(knownHosts, peer->port(), folder + "/up.txt");
            EXPECT_EQ(kTransferCompleted, task->status()) << task->errorText().toStdString() << peer->log();
        }
        const std::string lines = vexatest::readFile(knownHosts);
        for (const vexatest::SshdPeer* peer : {&first, &second})
            EXPECT_NE(lines.find("[127.0.0.1]:" + std::to_string(peer->port()) + " ssh-ed25519 "), std::string::npos)
                << lines;
        // Known now: a second upload to each works and adds nothing.
        const std::unique_ptr<TransferTask> again = sftpUpload(knownHosts, first.port(), folder + "/up.txt");
        EXPECT_EQ(kTransferCompleted, again->status()) << again->errorText().toStdString();
        EXPECT_EQ(lines, vexatest::readFile(knownHosts));

        // Had the second port been known with the first server's key, its
        // own key is a changed one.
        const std::string firstName = "[127.0.0.1]:" + std::to_string(first.port()) + " ";
        const size_t at = lines.find(firstName);
        ASSERT_NE(at, std::string::npos);
        const size_t keyAt = at + firstName.size();
        const std::string swapped = "[127.0.0.1]:" + std::to_string(second.port()) + " " +
                                    lines.substr(keyAt, lines.find('\n', keyAt) + 1 - keyAt);
        ASSERT_TRUE(vexatest::writeFile(knownHosts, swapped));
        const std::unique_ptr<TransferTask> changed = sftpUpload(knownHosts, second.port(), folder + "/bad.txt");
        EXPECT_EQ(kTransferFailed, changed->status());
        EXPECT_EQ(TransferFailure::HostKey, changed->failure());
        EXPECT_EQ(QString("Host key changed: the server 127.0.0.1, port %1, does not show the host key stored for it in "
                          "%2, so it may be an impostor; nothing was sent to it. If its key was changed on purpose, "
                          "delete the line for [127.0.0.1]:%1 from that file and try again.")
                      .arg(second.port())
                      .arg(QString::fromStdString(knownHosts))
                      .toStdString(),
                  changed->errorText().toStdString());
        // A new host whose key cannot be stored is refused.
        const std::unique_ptr<TransferTask> unstored =
            sftpUpload(dir + "/no-folder/known_hosts", first.port(), folder + "/x.txt");
        EXPECT_EQ(kTransferFailed, unstored->status());
        EXPECT_EQ(TransferFailure::HostKey, unstored->failure());
        EXPECT_NE(unstored->errorText().indexOf("could not be stored"), -1) << unstored->errorText().toStdString();
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/bad.txt")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/x.txt")));
    vexatest::runCommand("rm -rf '" + dir + "' '" + folder + "'");
}

}  // namespace
