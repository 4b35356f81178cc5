// The AES text cipher against `openssl enc -aes-256-cbc`.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QRegularExpression>
#include <string>

#include "PeerProcess.h"
#include "cryptAES.h"

namespace {

const char kCloakKey[] = "QGroupBox{margin-top: 7px; fq; }";
const char kRemoteKey[] = "QLineEdit{ margin-left: 4px;wqk}";
const char kIvHex[] = "6d6972766f6c617370656e646578372e";  // "mirvolaspendex7."

std::string keyHex(const char* key) { return QByteArray(key).toHex().toStdString(); }

// openssl enc on hex input; returns the plain bytes or a marked failure.
std::string opensslDecrypt(const char* key, const QByteArray& hex) {
    std::string out;
    int rc = vexatest::runCommand("printf '%s' '" + hex.toStdString() +
                                      "' | xxd -r -p | openssl enc -d -aes-256-cbc -K " + keyHex(key) + " -iv " +
                                      kIvHex + " 2>&1",
                                  &out);
    return rc == 0 ? out : "<openssl failed: " + out + ">";
}

QByteArray opensslEncrypt(const char* key, const std::string& plain) {
    std::string out;
    int rc = vexatest::runCommand("printf '%s' '" + plain + "' | openssl enc -aes-256-cbc -K " + keyHex(key) +
                                      " -iv " + kIvHex + " | xxd -p | tr -d '\\n'",
                                  &out);
    return rc == 0 ? QByteArray::fromStdString(out) : QByteArray();
}

}  // namespace

TEST(CryptAes, KnownTextsOpen) {
    struct Row {
        const char* key;
        const char* hex;
        const char* plain;
    };
    const Row rows[] = {
        {kCloakKey, "84B371D9EF071679752101560EA3179F", "hello"},
        {kCloakKey, "84b371d9ef071679752101560ea3179f", "hello"},
        {kCloakKey, "F870F0685B2386B3738A13205EE5A5B6", ""},
        {kRemoteKey, "B5B632F20B37FF83594C9D3D9F760DAE", "s3cret"},
    };
    for (const Row& row : rows) {
        cryptAES cipher(row.key, 1);
        EXPECT_EQ(cipher.decrypt(row.hex), QByteArray(row.plain)) << row.hex;
    }
    cryptAES other(kRemoteKey, 1);
    EXPECT_TRUE(other.decrypt("84B371D9EF071679752101560EA3179F").isEmpty()) << "another key";
}

TEST(CryptAes, OpensslOpensOurTextAsPrefixAndText) {
    ASSERT_TRUE(vexatest::haveProgram("openssl"));
    ASSERT_TRUE(vexatest::haveProgram("xxd"));
    cryptAES cipher(kCloakKey, 1234);
    const QRegularExpression upperHex("^[0-9A-F]+$");
    for (const char* text : {"hello", "", "https://phonebook.example/pb.csv", "exactly16bytes!!"}) {
        QByteArray hex = cipher.encrypt(text);
        EXPECT_TRUE(upperHex.match(QString::fromLatin1(hex)).hasMatch()) << hex.toStdString();
        EXPECT_EQ(hex.size() % 32, 0);
        std::string plain = opensslDecrypt(kCloakKey, hex);
        ASSERT_EQ(plain.size(), 8 + std::string(text).size()) << plain;
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}$").match(QString::fromStdString(plain.substr(0, 8))).hasMatch())
            << plain;
        EXPECT_EQ(plain.substr(8), text);
        EXPECT_EQ(cipher.decrypt(hex), QByteArray(text));
    }
}

TEST(CryptAes, OpensWhatOpensslMade) {
    cryptAES cipher(kRemoteKey, 7);
    QByteArray hex = opensslEncrypt(kRemoteKey, "0000abcdpassword with spaces");
    ASSERT_FALSE(hex.isEmpty());
    EXPECT_EQ(cipher.decrypt(hex), "password with spaces");
    EXPECT_TRUE(cipher.decrypt(opensslEncrypt(kRemoteKey, "12345678")).isEmpty()) << "prefix alone";
    EXPECT_TRUE(cipher.decrypt(opensslEncrypt(kRemoteKey, "1234567")).isEmpty());
}

TEST(CryptAes, Lengths) {
    cryptAES cipher(kCloakKey, 99);
    EXPECT_EQ(cipher.encrypt("").size(), 32) << "prefix and a padding of 8";
    EXPECT_EQ(cipher.encrypt("12345678").size(), 64) << "16 bytes get a whole block of padding";
    EXPECT_EQ(cipher.encrypt("1234567").size(), 32);
    EXPECT_EQ(cipher.encrypt(QByteArray("abc\0def", 7)).size(), 32) << "cut at the NUL";
    EXPECT_EQ(cipher.decrypt(cipher.encrypt(QByteArray("abc\0def", 7))), "abc");
}

TEST(CryptAes, PrefixesDifferWithinARunAndRepeatWithKeyAndSeed) {
    cryptAES a(kCloakKey, 42), b(kCloakKey, 42), c(kCloakKey, 43);
    QByteArray a1 = a.encrypt("same"), a2 = a.encrypt("same");
    EXPECT_NE(a1, a2);
    EXPECT_EQ(a.decrypt(a1), "same");
    EXPECT_EQ(a.decrypt(a2), "same");
    EXPECT_EQ(b.encrypt("same"), a1);
    EXPECT_EQ(b.encrypt("same"), a2);
    EXPECT_NE(c.encrypt("same"), a1);
}

TEST(CryptAes, MalformedInputGivesEmpty) {
    cryptAES cipher(kCloakKey, 1);
    const QByteArray good = "84B371D9EF071679752101560EA3179F";
    const QByteArray cases[] = {
        "",
        good.left(30),
        good + "00",
        good.left(31) + "G",
        "ZZ" + good.mid(2),
        good + good.left(16),
        " " + good.mid(1),
        QByteArray(64, '0'),  // padding does not check out
    };
    for (const QByteArray& hex : cases) EXPECT_TRUE(cipher.decrypt(hex).isEmpty()) << hex.toStdString();
}

TEST(CryptAes, KeyOfAnotherLengthIsUnusable) {
    cryptAES shortKey("too short", 1);
    EXPECT_TRUE(shortKey.encrypt("x").isEmpty());
    EXPECT_TRUE(shortKey.decrypt("84B371D9EF071679752101560EA3179F").isEmpty());
}
