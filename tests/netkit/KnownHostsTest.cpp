// The known-hosts file of the SFTP transfers: names with and without port,
// hashed names, key types, revoked keys, and the lines it appends; then
// two SSH servers on two ports of one host, each trusted on first use.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageAuthenticationCode>

#include <memory>
#include <string>

#include "FileServerPeers.h"
#include "KnownHosts.h"
#include "PeerProcess.h"
#include "TransferTask.h"

namespace {

// A key blob in SSH wire format: the type name, then some key bytes.
QByteArray blob(const QByteArray& type, char fill) {
    QByteArray b;
    const int n = type.size();
    b.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    b += type;
    b += QByteArray(32, fill);
    return b;
}

QString tempFile(const std::string& dir, const char* name) { return QString::fromStdString(dir + "/" + name); }

TEST(KnownHosts, NamesCarryThePortUnless22) {
    EXPECT_EQ(KnownHostName("127.0.0.1", 22), "127.0.0.1");
    EXPECT_EQ(KnownHostName("127.0.0.1", 0), "127.0.0.1");
    EXPECT_EQ(KnownHostName("127.0.0.1", 2222), "[127.0.0.1]:2222");
    EXPECT_EQ(KnownHostName("::1", 2222), "[::1]:2222");
}

TEST(KnownHosts, LinesAreMatchedByNamePortAndKeyType) {
    const std::string dir = vexatest::makeTempDir("vexa-knownhosts");
    const QString file = tempFile(dir, "known_hosts");
    const QByteArray a = blob("ssh-ed25519", 'a');
    const QByteArray b = blob("ssh-ed25519", 'b');
    const QByteArray ecdsa = blob("ecdsa-sha2-nistp256", 'e');
    // A hashed name as OpenSSH writes it: |1|base64(salt)|base64(HMAC-SHA1(salt, name)).
    const QByteArray salt = "0123456789abcdefghij";
    const QByteArray hashed = "|1|" + salt.toBase64() + "|" +
                              QMessageAuthenticationCode::hash("[hashed.example]:2200", salt, QCryptographicHash::Sha1)
                                  .toBase64();
    const QByteArray content = "# comment\n"
                               "127.0.0.1 ssh-ed25519 " + a.toBase64() + "\n"
                               "[127.0.0.1]:2222 ssh-ed25519 " + b.toBase64() + " a comment\n"
                               "other.example,Alias.Example ssh-ed25519 " + a.toBase64() + "\n" +
                               hashed + " ssh-ed25519 " + b.toBase64() + "\n"
                               "@cert-authority * ssh-ed25519 " + a.toBase64() + "\n"
                               "@revoked revoked.example ssh-ed25519 " + a.toBase64() + "\n"
                               "revoked.example ssh-ed25519 " + a.toBase64() + "\n"
                               "broken line\n";
    ASSERT_TRUE(vexatest::writeFile(file.toStdString(), content.toStdString()));
    const struct {
        const char* host;
        int port;
        QByteArray key;
        KnownHostMatch expected;
    } cases[] = {
        {"127.0.0.1", 22, a, KnownHostMatch::Known},
        {"127.0.0.1", 22, b, KnownHostMatch::Changed},
        {"127.0.0.1", 2222, b, KnownHostMatch::Known},
        {"127.0.0.1", 2222, a, KnownHostMatch::Changed},
        // Another port of the same host is another server.
        {"127.0.0.1", 2223, b, KnownHostMatch::Unknown},
        // Another key type is not a changed key.
        {"127.0.0.1", 22, ecdsa, KnownHostMatch::Unknown},
        {"alias.example", 22, a, KnownHostMatch::Known},
        {"hashed.example", 2200, b, KnownHostMatch::Known},
        {"hashed.example", 2200, a, KnownHostMatch::Changed},
        {"hashed.example", 22, b, KnownHostMatch::Unknown},
        {"revoked.example", 22, a, KnownHostMatch::Changed},
        {"nowhere.example", 22, a, KnownHostMatch::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, CheckKnownHost(file, c.host, c.port, c.key)) << c.host << ":" << c.port;
    EXPECT_EQ(KnownHostMatch::Unknown, CheckKnownHost(tempFile(dir, "missing"), "127.0.0.1", 22, a));
    vexatest::runCommand("rm -rf '" + dir + "'");
}

TEST(KnownHosts, AddedLinesAreFoundAgainAndTheFileStaysPrivate) {
    const std::string dir = vexatest::makeTempDir("vexa-knownhosts");
    const QString file = tempFile(dir, "known_hosts");
    const QByteArray a = blob("ssh-ed25519", 'a');
    const QByteArray b = blob("ssh-rsa", 'b');
    ASSERT_TRUE(AddKnownHost(file, "127.0.0.1", 2222, a));
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    ASSERT_TRUE(vexatest::writeFile(file.toStdString(), vexatest::readFile(file.toStdString()) + "# no line end"));
    ASSERT_TRUE(AddKnownHost(file, "host.example", 22, b));
    EXPECT_EQ(vexatest::readFile(file.toStdString()),
              ("[127.0.0.1]:2222 ssh-ed25519 " + a.toBase64() + "\n# no line end\nhost.example ssh-rsa " +
               b.toBase64() + "\n")
                  .toStdString());
    EXPECT_EQ(KnownHostMatch::Known, CheckKnownHost(file, "127.0.0.1", 2222, a));
    EXPECT_EQ(KnownHostMatch::Known, CheckKnownHost(file, "HOST.example", 22, b));
    EXPECT_FALSE(AddKnownHost(tempFile(dir, "no-folder/known_hosts"), "127.0.0.1", 22, a));
    EXPECT_FALSE(AddKnownHost(file, "127.0.0.1", 22, "x"));  // no key type
    vexatest::runCommand("rm -rf '" + dir + "'");
}

void ensureApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_netkit";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);  // kept until the program ends
}

TransferTask* upload(const std::string& knownHosts, int port, const std::string& path) {
    TransferRequest request;
    request.address = QString("sftp://127.0.0.1:%1%2").arg(port).arg(QString::fromStdString(path));
    request.user = vexatest::kTestLogin;
    request.password = vexatest::kTestLoginPassword;
    request.direction = TransferRequest::Direction::Upload;
    request.uploadData = "hello";
    request.knownHostsFile = QString::fromStdString(knownHosts);
    auto* task = new TransferTask(request);
    task->start();
    task->wait(60000);
    return task;
}

// Two SSH servers on two ports of one host, each with its own key: both are
// trusted on first use and remembered apart; a server whose key changed is
// refused; a host key that cannot be remembered is refused too.
TEST(KnownHosts, TwoServersOnTwoPortsOfOneHost) {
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
            std::unique_ptr<TransferTask> task(upload(knownHosts, peer->port(), folder + "/up.txt"));
            EXPECT_EQ(kTransferCompleted, task->status()) << task->errorText().toStdString() << peer->log();
        }
        const std::string lines = vexatest::readFile(knownHosts);
        for (const vexatest::SshdPeer* peer : {&first, &second})
            EXPECT_NE(lines.find("[127.0.0.1]:" + std::to_string(peer->port()) + " ssh-ed25519 "), std::string::npos)
                << lines;
        // Known now: a second upload to each works and adds nothing.
        std::unique_ptr<TransferTask> again(upload(knownHosts, first.port(), folder + "/up.txt"));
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
        std::unique_ptr<TransferTask> changed(upload(knownHosts, second.port(), folder + "/bad.txt"));
        EXPECT_EQ(kTransferFailed, changed->status());
        EXPECT_EQ(TransferFailure::HostKey, changed->failure());
        EXPECT_EQ("Host key changed: 127.0.0.1", changed->errorText().toStdString());
        // A new host whose key cannot be stored is refused.
        std::unique_ptr<TransferTask> unstored(upload(dir + "/no-folder/known_hosts", first.port(), folder + "/x.txt"));
        EXPECT_EQ(kTransferFailed, unstored->status());
        EXPECT_EQ(TransferFailure::HostKey, unstored->failure());
        EXPECT_NE(unstored->errorText().indexOf("could not be stored"), -1) << unstored->errorText().toStdString();
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/bad.txt")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/x.txt")));
    vexatest::runCommand("rm -rf '" + dir + "' '" + folder + "'");
}

}  // namespace
