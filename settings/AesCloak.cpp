#include "AesCloak.h"

#include <QSettings>
#include <memory>

#include "cryptAES.h"
#include "inisettings.h"

namespace {

const char kCloakKey[] = "QGroupBox{margin-top: 7px; fq; }";
constexpr int kCloakSeed = 0x3A91C5E7;

std::unique_ptr<cryptAES> cloakCipher;

}  // namespace

cryptAES* cloakCrypt = nullptr;

void initAesCloak() {
    if (cloakCipher) return;
    cloakCipher = std::make_unique<cryptAES>(kCloakKey, kCloakSeed);
    cloakCrypt = cloakCipher.get();
}

QByteArray uncloak(const QByteArray& hex) { return cloakCrypt ? cloakCrypt->decrypt(hex) : QByteArray(); }

QByteArray cloak(const QByteArray& text) { return cloakCrypt ? cloakCrypt->encrypt(text) : QByteArray(); }

QByteArray BuiltinValue(const char* key) {
    if (!inisettings) return QByteArray();
    return uncloak(inisettings->value(key).toString().toLatin1());
}
