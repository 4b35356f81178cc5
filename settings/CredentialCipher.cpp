// Options' credential encryption: the key store, else the machine key.
#include <QByteArray>
#include <cstdlib>
#include <ctime>

#include "MachineId.h"
#include "Options.h"
#include "cryptXOR.h"
#include "xplatform.h"

bool Options::resaveIniSettings = false;

namespace {

const char kKeyStoreProbe[] = "KeyStoreImplemented";

// The scrambler's key: the Base64 text of the machine id (24 characters).
void setMachineKey(cryptXOR& scrambler) {
    EnsureMachineIdLoaded();
    QByteArray key = QByteArray(reinterpret_cast<const char*>(UUIDbuf), MACHINE_ID_BYTES).toBase64();
    scrambler.setKey(key.constData());
}

}  // namespace

QByteArray Options::encrypt(const QByteArray& data, bool base64) {
    if (data.isEmpty()) return QByteArray();
    QByteArray stored = platform.encryptKeyStore(data);
    if (!stored.isEmpty()) return stored;

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    cryptXOR scrambler;
    setMachineKey(scrambler);
    const uint8_t* out = scrambler.encrypt(data.constData(), static_cast<uint32_t>(data.size()));
    if (!out) return QByteArray();
    QByteArray result(reinterpret_cast<const char*>(out), static_cast<int>(scrambler.outLength));
    return base64 ? result.toBase64() : result;
}

QByteArray Options::decrypt(const QByteArray& data, bool base64) {
    if (data.isEmpty()) return QByteArray();
    QByteArray plain = platform.decryptKeyStore(data);
    if (!plain.isEmpty()) return plain;

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    cryptXOR scrambler;
    setMachineKey(scrambler);
    const QByteArray scrambled = base64 ? QByteArray::fromBase64(data) : data;
    const char* out = scrambler.decrypt(scrambled.constData(), static_cast<uint32_t>(scrambled.size()));
    if (!out) return QByteArray();
    plain = QByteArray(out);
    if (!plain.isEmpty() && !resaveIniSettings && !platform.encryptKeyStore(kKeyStoreProbe).isEmpty())
        resaveIniSettings = true;
    return plain;
}

QString Options::encrypt(const QString& text) { return QString::fromLatin1(encrypt(text.toUtf8(), true)); }

QString Options::decrypt(const QString& text) { return QString::fromUtf8(decrypt(text.toLatin1(), true)); }
