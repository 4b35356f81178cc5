// The credential key store against openssl and python3-cryptography, each in
// a home of its own.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "DataFolder.h"
#include "IsolatedHome.h"
#include "PeerProcess.h"
#include "keystore.h"

using vexatest::IsolatedHome;
using vexatest::runCommand;

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

QStringList keyFolderEntries() {
    return QDir(keystore::keyFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

bool writeBytes(const std::string& path, const QByteArray& data) {
    return vexatest::writeFile(path, std::string(data.constData(), static_cast<size_t>(data.size())));
}

std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

// Opens a value with the peers: openssl unwraps the AES key with the PEM
// file, Python's AESGCM opens nonce, ciphertext and tag.
std::string openWithPeers(const IsolatedHome& home, const QByteArray& value) {
    QByteArray raw = QByteArray::fromBase64(value);
    if (raw.size() < 256 + 12 + 16) return "<short>";
    std::string wrapped = home.path() + "/wrapped.bin", aesKey = home.path() + "/aes.key",
                rest = home.path() + "/rest.bin";
    writeBytes(wrapped, raw.left(256));
    writeBytes(rest, raw.mid(256));
    std::string out;
    int rc = runCommand("openssl pkeyutl -decrypt -inkey " + shellQuoted(keystore::keyFilePath().toStdString()) + " -in " +
                            shellQuoted(wrapped) + " -out " + shellQuoted(aesKey) +
                            " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha512"
                            " -pkeyopt rsa_mgf1_md:sha512 2>&1",
                        &out);
    if (rc != 0) return "<openssl: " + out + ">";
    if (vexatest::readFile(aesKey).size() != 32) return "<key length>";
    rc = runCommand("python3 -c 'import sys\n"
                    "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                    "k = open(sys.argv[1], \"rb\").read(); d = open(sys.argv[2], \"rb\").read()\n"
                    "sys.stdout.buffer.write(AESGCM(k).decrypt(d[:12], d[12:], None))' " +
                        shellQuoted(aesKey) + " " + shellQuoted(rest) + " 2>&1",
                    &out);
    return rc == 0 ? out : "<python: " + out + ">";
}

// A value made by Python with the public half of our key file.
QByteArray encryptWithPython(const std::string& plain) {
    std::string out;
    int rc = runCommand("python3 -c 'import sys, os, base64\n"
                        "from cryptography.hazmat.primitives import serialization, hashes\n"
                        "from cryptography.hazmat.primitives.asymmetric import padding\n"
                        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                        "key = serialization.load_pem_private_key(open(sys.argv[1], \"rb\").read(), None)\n"
                        "aes = AESGCM.generate_key(bit_length=256); nonce = os.urandom(12)\n"
                        "oaep = padding.OAEP(mgf=padding.MGF1(hashes.SHA512()), algorithm=hashes.SHA512(), label=None)\n"
                        "v = key.public_key().encrypt(aes, oaep) + nonce + AESGCM(aes).encrypt(nonce, sys.argv[2].encode(), None)\n"
                        "print(base64.b64encode(v).decode().rstrip(\"=\"), end=\"\")' " +
                            shellQuoted(keystore::keyFilePath().toStdString()) + " " + shellQuoted(plain) + " 2>&1",
                        &out);
    return rc == 0 ? QByteArray::fromStdString(out) : QByteArray();
}

QByteArray padded(QByteArray text) {
    while (text.size() % 4) text += '=';
    return text;
}

}  // namespace

TEST(Keystore, FirstEncryptionMakesOnePrivateKeyFileThatPeersOpen) {
    IsolatedHome home;
    ASSERT_TRUE(vexatest::haveProgram("openssl"));
    keystore store;
    QByteArray first = store.doEncryption("secret");
    QByteArray second = store.doEncryption("secret");
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second) << "a fresh session key and nonce per value";
    EXPECT_FALSE(first.contains('=')) << first.toStdString();
    EXPECT_FALSE(second.contains('='));
    EXPECT_EQ(QByteArray::fromBase64(first).size(), 256 + 12 + 6 + 16);

    EXPECT_EQ(keyFolderEntries(), QStringList{QFileInfo(keystore::keyFilePath()).fileName()}) << "one key file, no leftovers";
    EXPECT_EQ(modeOf(keystore::keyFolder()), 0700u);
    EXPECT_EQ(modeOf(keystore::keyFilePath()), 0600u);
    EXPECT_EQ(QFileInfo(keystore::keyFolder()).absolutePath(),
              QDir::cleanPath(QString::fromStdString(home.dataHome()) + "/com.quorvan.v4all"));

    EXPECT_EQ(openWithPeers(home, first), "secret");
    EXPECT_EQ(openWithPeers(home, second), "secret");
}

TEST(Keystore, RoundTripWithAndWithoutPadding) {
    IsolatedHome home;
    keystore store;
    const QByteArray cases[] = {QByteArray("secret"), QByteArray(), QByteArray("\0a\xff\n", 4),
                                QByteArray(5000, 'x'), QByteArray("pässwört")};
    for (const QByteArray& plain : cases) {
        QByteArray value = store.doEncryption(plain);
        ASSERT_FALSE(value.isEmpty());
        EXPECT_EQ(store.doDecryption(value), plain);
        EXPECT_EQ(store.doDecryption(padded(value)), plain);
    }
}

TEST(Keystore, OpensAValueThatPythonMadeWithThePublicKey) {
    IsolatedHome home;
    keystore store;
    ASSERT_FALSE(store.doEncryption("make the key").isEmpty());
    QByteArray value = encryptWithPython("from python");
    ASSERT_FALSE(value.isEmpty());
    EXPECT_EQ(store.doDecryption(value), "from python");
}

TEST(Keystore, DecryptionWithoutKeyGivesEmptyAndCreatesNothing) {
    IsolatedHome home;
    keystore store;
    QByteArray value = store.doEncryption("secret");
    ASSERT_FALSE(value.isEmpty());
    ASSERT_TRUE(QFile::remove(keystore::keyFilePath()));
    EXPECT_TRUE(store.doDecryption(value).isEmpty());
    EXPECT_TRUE(keyFolderEntries().isEmpty());

    IsolatedHome fresh;
    EXPECT_TRUE(store.doDecryption(value).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(StandardDataFolder()));
}

TEST(Keystore, AnotherHomesValueIsEmpty) {
    IsolatedHome homeA;
    keystore store;
    QByteArray value = store.doEncryption("secret");
    ASSERT_FALSE(value.isEmpty());
    {
        IsolatedHome homeB;
        ASSERT_FALSE(store.doEncryption("B's own key").isEmpty());
        EXPECT_TRUE(store.doDecryption(value).isEmpty());
    }
    homeA.enter();
    EXPECT_EQ(store.doDecryption(value), "secret");
}

TEST(Keystore, DamagedOrForeignTextGivesEmpty) {
    IsolatedHome home;
    keystore store;
    QByteArray value = store.doEncryption("secret");
    ASSERT_FALSE(value.isEmpty());
    QByteArray raw = QByteArray::fromBase64(value);
    QByteArray flippedBody = raw, flippedTag = raw, flippedKey = raw;
    flippedBody[256 + 12] = static_cast<char>(flippedBody[256 + 12] ^ 1);
    flippedTag[raw.size() - 1] = static_cast<char>(flippedTag[raw.size() - 1] ^ 1);
    flippedKey[3] = static_cast<char>(flippedKey[3] ^ 1);
    const QByteArray cases[] = {
        flippedBody.toBase64(QByteArray::OmitTrailingEquals),
        flippedTag.toBase64(QByteArray::OmitTrailingEquals),
        flippedKey.toBase64(QByteArray::OmitTrailingEquals),
        raw.left(256 + 12 + 15).toBase64(),
        value.left(value.size() - 1) + "*",
        "not base64 at all!",
        "ARsXU3FSc2ZgXQ==",
        "",
    };
    for (const QByteArray& text : cases) EXPECT_TRUE(store.doDecryption(text).isEmpty()) << text.toStdString();
}

TEST(Keystore, KeyFileOthersCanReadIsRefused) {
    IsolatedHome home;
    keystore store;
    QByteArray value = store.doEncryption("secret");
    ASSERT_FALSE(value.isEmpty());
    const QByteArray file = QFile::encodeName(keystore::keyFilePath());
    EXPECT_EQ(keystore::lastRefusal(), keystore::Refusal::None);
    ASSERT_EQ(chmod(file.constData(), 0644), 0);
    EXPECT_TRUE(store.doDecryption(value).isEmpty());
    EXPECT_EQ(keystore::lastRefusal(), keystore::Refusal::OpenToOthers);
    EXPECT_TRUE(store.doEncryption("secret").isEmpty()) << "a refused key is neither used nor replaced";
    EXPECT_EQ(keystore::lastRefusal(), keystore::Refusal::OpenToOthers);
    EXPECT_EQ(modeOf(keystore::keyFilePath()), 0644u);
    ASSERT_EQ(chmod(file.constData(), 0640), 0);
    EXPECT_TRUE(store.doDecryption(value).isEmpty());
    ASSERT_EQ(chmod(file.constData(), 0600), 0);
    EXPECT_EQ(store.doDecryption(value), "secret");
    EXPECT_EQ(keystore::lastRefusal(), keystore::Refusal::None) << "mended";
}

TEST(Keystore, ADamagedKeyFileIsRefusedAndAMissingOneIsNot) {
    IsolatedHome home;
    keystore store;
    EXPECT_TRUE(store.doDecryption(QByteArray(400, 'A')).isEmpty());
    EXPECT_EQ(keystore::lastRefusal(), keystore::Refusal::None) << "no key yet";
    QByteArray value = store.doEncryption("secret");
    ASSERT_FALSE(value.isEmpty());
    QFile key(keystore::keyFilePath());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write("-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
    key.close();
    EXPECT_TRUE(store.doEncryption("secret").isEmpty());
    EXPECT_EQ(keystore::lastRefusal(), keystore::Refusal::Damaged);
}

TEST(Keystore, KeyFileThroughALinkIsRefused) {
    IsolatedHome home;
    keystore store;
    QByteArray value = store.doEncryption("secret");
    ASSERT_FALSE(value.isEmpty());
    QString moved = keystore::keyFolder() + "/elsewhere.pem";
    ASSERT_TRUE(QFile::rename(keystore::keyFilePath(), moved));
    ASSERT_TRUE(QFile::link(moved, keystore::keyFilePath()));
    EXPECT_TRUE(store.doDecryption(value).isEmpty());
    EXPECT_EQ(keystore::lastRefusal(), keystore::Refusal::NotPlainFile);
}

TEST(Keystore, KeyFileOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
    IsolatedHome home;
    keystore store;
    QByteArray value = store.doEncryption("secret");
    ASSERT_FALSE(value.isEmpty());
    const QByteArray file = QFile::encodeName(keystore::keyFilePath());
    ASSERT_EQ(chown(file.constData(), 65534, 65534), 0);
    EXPECT_TRUE(store.doDecryption(value).isEmpty());
    EXPECT_EQ(keystore::lastRefusal(), keystore::Refusal::OtherOwner);
    ASSERT_EQ(chown(file.constData(), geteuid(), getegid()), 0);
    EXPECT_EQ(store.doDecryption(value), "secret");
}

// Two program instances may make their first value at the same moment: one
// key file results, and every value made meanwhile opens with it.
TEST(Keystore, SimultaneousFirstEncryptionsShareOneKey) {
    IsolatedHome home;
    constexpr int kWriters = 6;
    std::vector<QByteArray> values(kWriters);
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back([&values, i] { values[i] = keystore().doEncryption(QByteArray::number(i)); });
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(keyFolderEntries(), QStringList{QFileInfo(keystore::keyFilePath()).fileName()});
    keystore store;
    for (int i = 0; i < kWriters; ++i) {
        ASSERT_FALSE(values[i].isEmpty()) << i;
        EXPECT_EQ(store.doDecryption(values[i]), QByteArray::number(i)) << i;
    }
}
