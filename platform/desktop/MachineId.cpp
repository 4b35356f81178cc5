#include "MachineId.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>
#include <cctype>
#include <cstring>

unsigned char UUIDbuf[MACHINE_ID_BYTES] = {};

namespace {

const char kOverrideVariable[] = "VEXA_MACHINE_ID";
const char* const kIdFiles[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
constexpr int kHexDigits = 2 * MACHINE_ID_BYTES;
constexpr qint64 kReadLimit = 256;

bool loaded = false;

// 32 hex digits (surrounding white space allowed) into the 16 bytes.
bool takeHex(const QByteArray& text) {
    QByteArray hex = text.trimmed();
    if (hex.size() != kHexDigits) return false;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    QByteArray bytes = QByteArray::fromHex(hex);
    std::memcpy(UUIDbuf, bytes.constData(), MACHINE_ID_BYTES);
    return true;
}

}  // namespace

bool LoadMachineId() {
    loaded = true;
    if (takeHex(qgetenv(kOverrideVariable))) return true;
    for (const char* path : kIdFiles) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && takeHex(file.read(kReadLimit))) return true;
    }
    std::memset(UUIDbuf, 0, sizeof(UUIDbuf));
    qWarning("no machine id found: credentials stored without the key store use a machine key of zeros");
    return false;
}

void EnsureMachineIdLoaded() {
    if (!loaded) LoadMachineId();
}
