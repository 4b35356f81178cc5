#include "cryptAES.h"

#include <memory>
#include <openssl/evp.h>

namespace {

const char kIv[] = "mirvolaspendex7.";
constexpr int kKeyLength = 32;
constexpr int kBlockLength = 16;
constexpr int kPrefixDigits = 8;
constexpr int kHexBase = 16;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* bytesOf(const QByteArray& a) { return reinterpret_cast<const unsigned char*>(a.constData()); }

// Runs the whole input through AES-256-CBC with PKCS#7 padding; false when
// the cipher refuses it (a bad padding on decryption).
bool runCipher(bool encrypting, const QByteArray& key, const QByteArray& in, QByteArray* out) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytesOf(key),
                          reinterpret_cast<const unsigned char*>(kIv), encrypting ? 1 : 0) != 1)
        return false;
    out->resize(in.size() + kBlockLength);
    unsigned char* o = reinterpret_cast<unsigned char*>(out->data());
    int length = 0;
    int finalLength = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &length, bytesOf(in), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), o + length, &finalLength) != 1)
        return false;
    out->resize(length + finalLength);
    return true;
}

bool isHex(const QByteArray& text) {
    for (char c : text) {
        bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return false;
    }
    return true;
}

}  // namespace

cryptAES::cryptAES(const QString& key, int seed)
    : keyBytes(key.toLatin1()), generator(static_cast<quint32>(seed)) {}

QByteArray cryptAES::encrypt(const QByteArray& text) {
    if (keyBytes.size() != kKeyLength) return QByteArray();
    QByteArray plain = QByteArray::number(generator.generate(), kHexBase).rightJustified(kPrefixDigits, '0');
    int end = text.indexOf('\0');
    plain += end < 0 ? text : text.left(end);
    QByteArray cipher;
    if (!runCipher(true, keyBytes, plain, &cipher)) return QByteArray();
    return cipher.toHex().toUpper();
}

QByteArray cryptAES::decrypt(const QByteArray& hex) {
    if (keyBytes.size() != kKeyLength || hex.isEmpty() || hex.size() % (2 * kBlockLength) != 0 || !isHex(hex))
        return QByteArray();
    QByteArray plain;
    if (!runCipher(false, keyBytes, QByteArray::fromHex(hex), &plain)) return QByteArray();
    int end = plain.indexOf('\0');
    if (end >= 0) plain.truncate(end);
    if (plain.size() <= kPrefixDigits) return QByteArray();
    return plain.mid(kPrefixDigits);
}
