#include "keystore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DataFolder.h"

namespace {

const char kKeyFolderName[] = "keys";
const char kKeyFileName[] = "credentials-rsa.pem";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr mode_t kOthersMask = 077;

constexpr int kRsaBits = 2048;
constexpr int kWrappedKeyLength = kRsaBits / 8;
constexpr int kAesKeyLength = 32;
constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;
constexpr int kHeaderLength = kWrappedKeyLength + kNonceLength;
constexpr qint64 kMaxKeyFileLength = 64 * 1024;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// Bytes wiped when they go.
class SecretBytes {
public:
    explicit SecretBytes(int length) : bytes_(length, '\0') {}
    ~SecretBytes() { OPENSSL_cleanse(bytes_.data(), static_cast<size_t>(bytes_.size())); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes_.data()); }
    int size() const { return static_cast<int>(bytes_.size()); }
    QByteArray& array() { return bytes_; }

private:
    QByteArray bytes_;
};

const unsigned char* bytesOf(const QByteArray& a) { return reinterpret_cast<const unsigned char*>(a.constData()); }

enum class KeyLookup { Found, Missing, Refused };

keystore::Refusal lastRefusalSeen = keystore::Refusal::None;

KeyLookup refuse(keystore::Refusal why, const QByteArray& name) {
    lastRefusalSeen = why;
    qWarning("key store: refusing the key file %s", name.constData());
    return KeyLookup::Refused;
}

keystore::Refusal refusalOf(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return keystore::Refusal::NotPlainFile;
    if (st.st_uid != geteuid()) return keystore::Refusal::OtherOwner;
    if ((st.st_mode & kOthersMask) != 0) return keystore::Refusal::OpenToOthers;
    if (st.st_size <= 0 || st.st_size > kMaxKeyFileLength) return keystore::Refusal::Damaged;
    return keystore::Refusal::None;
}

// Reads the private key when the file is the user's own, a plain file, and
// closed to everybody else.
KeyLookup loadPrivateKey(const QString& path, Pkey* key) {
    lastRefusalSeen = keystore::Refusal::None;
    const QByteArray name = QFile::encodeName(path);
    int fd = open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // No key file (its folder may be missing or no folder at all).
        if (errno == ENOENT || errno == ENOTDIR) return KeyLookup::Missing;
        return refuse(errno == ELOOP ? keystore::Refusal::NotPlainFile : keystore::Refusal::Unreadable, name);
    }
    struct stat st {};
    const keystore::Refusal why = fstat(fd, &st) != 0 ? keystore::Refusal::Unreadable : refusalOf(st);
    if (why != keystore::Refusal::None) {
        close(fd);
        return refuse(why, name);
    }
    SecretBytes pem(static_cast<int>(st.st_size));
    ssize_t got = 0;
    while (got < pem.size()) {
        ssize_t n = read(fd, pem.data() + got, static_cast<size_t>(pem.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    close(fd);
    if (got != pem.size()) return refuse(keystore::Refusal::Unreadable, name);
    Bio bio(BIO_new_mem_buf(pem.data(), pem.size()));
    if (!bio) return KeyLookup::Refused;
    Pkey loaded(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!loaded || !EVP_PKEY_is_a(loaded.get(), "RSA") || EVP_PKEY_get_bits(loaded.get()) != kRsaBits)
        return refuse(keystore::Refusal::Damaged, name);
    *key = std::move(loaded);
    return KeyLookup::Found;
}

bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Makes a key pair and stores it without ever replacing a key file: the PEM
// goes to a private temporary file that is then linked to the final name,
// which fails when another process made the key first. Found afterwards
// means the key on disk (ours or the other's) is loaded.
KeyLookup createKeyPair(const QString& folder, const QString& path, Pkey* key) {
    if (!QDir().mkpath(QFileInfo(folder).path())) return KeyLookup::Refused;
    const QByteArray folderName = QFile::encodeName(folder);
    if (mkdir(folderName.constData(), kFolderMode) != 0 && errno != EEXIST) return KeyLookup::Refused;

    Pkey made(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(kRsaBits)));
    if (!made) return KeyLookup::Refused;
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), made.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return KeyLookup::Refused;
    char* pem = nullptr;
    long pemLength = BIO_get_mem_data(bio.get(), &pem);

    QByteArray temp = folderName + "/.new-key-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    bool written = fd >= 0 && fchmod(fd, kFileMode) == 0 && writeAll(fd, pem, static_cast<size_t>(pemLength)) &&
                   fsync(fd) == 0;
    OPENSSL_cleanse(pem, static_cast<size_t>(pemLength));
    if (fd >= 0) close(fd);
    bool linked = written && link(temp.constData(), QFile::encodeName(path).constData()) == 0;
    int linkError = errno;
    if (fd >= 0) unlink(temp.constData());
    if (linked) {
        *key = std::move(made);
        return KeyLookup::Found;
    }
    if (written && linkError == EEXIST) return loadPrivateKey(path, key);
    return KeyLookup::Refused;
}

bool setOaep(EVP_PKEY_CTX* ctx) {
    return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
           EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha512()) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha512()) > 0;
}

}  // namespace

QString keystore::keyFolder() { return StandardDataFolder() + kKeyFolderName; }

QString keystore::keyFilePath() { return keyFolder() + '/' + kKeyFileName; }

keystore::Refusal keystore::lastRefusal() { return lastRefusalSeen; }

QByteArray keystore::doEncryption(const QByteArray& plain) {
    Pkey key;
    KeyLookup lookup = loadPrivateKey(keyFilePath(), &key);
    if (lookup == KeyLookup::Missing) lookup = createKeyPair(keyFolder(), keyFilePath(), &key);
    if (lookup != KeyLookup::Found) return QByteArray();

    SecretBytes aesKey(kAesKeyLength);
    QByteArray out(kHeaderLength + plain.size() + kTagLength, '\0');
    unsigned char* wrapped = reinterpret_cast<unsigned char*>(out.data());
    unsigned char* nonce = wrapped + kWrappedKeyLength;
    unsigned char* body = nonce + kNonceLength;
    if (RAND_bytes(aesKey.data(), kAesKeyLength) != 1 || RAND_bytes(nonce, kNonceLength) != 1) return QByteArray();

    PkeyCtx rsa(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    size_t wrappedLength = kWrappedKeyLength;
    if (!rsa || EVP_PKEY_encrypt_init(rsa.get()) <= 0 || !setOaep(rsa.get()) ||
        EVP_PKEY_encrypt(rsa.get(), wrapped, &wrappedLength, aesKey.data(), kAesKeyLength) <= 0 ||
        wrappedLength != static_cast<size_t>(kWrappedKeyLength))
        return QByteArray();

    CipherCtx gcm(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    if (!gcm || EVP_EncryptInit_ex(gcm.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(gcm.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1 ||
        EVP_EncryptInit_ex(gcm.get(), nullptr, nullptr, aesKey.data(), nonce) != 1 ||
        EVP_EncryptUpdate(gcm.get(), body, &length, bytesOf(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(gcm.get(), body + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(gcm.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, body + plain.size()) != 1)
        return QByteArray();
    return out.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
}

QByteArray keystore::doDecryption(const QByteArray& text) {
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding |
                                                            QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < kHeaderLength + kTagLength) return QByteArray();
    const QByteArray& data = decoded.decoded;

    Pkey key;
    if (loadPrivateKey(keyFilePath(), &key) != KeyLookup::Found) return QByteArray();

    SecretBytes aesKey(kWrappedKeyLength);
    size_t aesKeyLength = static_cast<size_t>(aesKey.size());
    PkeyCtx rsa(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!rsa || EVP_PKEY_decrypt_init(rsa.get()) <= 0 || !setOaep(rsa.get()) ||
        EVP_PKEY_decrypt(rsa.get(), aesKey.data(), &aesKeyLength, bytesOf(data), kWrappedKeyLength) <= 0 ||
        aesKeyLength != static_cast<size_t>(kAesKeyLength))
        return QByteArray();

    const unsigned char* nonce = bytesOf(data) + kWrappedKeyLength;
    const unsigned char* body = nonce + kNonceLength;
    const int bodyLength = static_cast<int>(data.size()) - kHeaderLength - kTagLength;
    QByteArray tag = data.right(kTagLength);
    SecretBytes plain(bodyLength);
    CipherCtx gcm(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    if (!gcm || EVP_DecryptInit_ex(gcm.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(gcm.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1 ||
        EVP_DecryptInit_ex(gcm.get(), nullptr, nullptr, aesKey.data(), nonce) != 1 ||
        EVP_DecryptUpdate(gcm.get(), plain.data(), &length, body, bodyLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(gcm.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(gcm.get(), plain.data() + length, &finalLength) != 1)
        return QByteArray();
    return QByteArray(plain.array().constData(), bodyLength);
}
