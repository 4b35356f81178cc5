// The known-hosts file of the SFTP transfers: names with and without port,
// hashed names, key types, revoked keys, and the lines it appends.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QMessageAuthenticationCode>

#include <string>

#include "KnownHosts.h"
#include "PeerProcess.h"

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
        // A key of another type is a changed key: a known host shows a
        // stored key or none.
        {"127.0.0.1", 22, ecdsa, KnownHostMatch::Changed},
        {"127.0.0.1", 2222, ecdsa, KnownHostMatch::Changed},
        {"127.0.0.1", 2223, ecdsa, KnownHostMatch::Unknown},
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

    // The stored keys in plain form, for the client that prefers their
    // type: hashed and listed names as the host's own, revoked keys left out.
    EXPECT_EQ(KnownHostLines(file, "127.0.0.1", 2222), "[127.0.0.1]:2222 ssh-ed25519 " + b.toBase64() + "\n");
    EXPECT_EQ(KnownHostLines(file, "hashed.example", 2200),
              "[hashed.example]:2200 ssh-ed25519 " + b.toBase64() + "\n");
    EXPECT_EQ(KnownHostLines(file, "alias.example", 22), "alias.example ssh-ed25519 " + a.toBase64() + "\n");
    EXPECT_TRUE(KnownHostLines(file, "revoked.example", 22).isEmpty());
    EXPECT_TRUE(KnownHostLines(file, "nowhere.example", 22).isEmpty());
    EXPECT_TRUE(KnownHostLines(tempFile(dir, "missing"), "127.0.0.1", 22).isEmpty());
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

}  // namespace
