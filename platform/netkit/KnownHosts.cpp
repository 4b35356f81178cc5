#include "KnownHosts.h"

#include <QFile>
#include <QList>
#include <QMessageAuthenticationCode>

#include <mutex>

namespace {

constexpr int kDefaultSshPort = 22;
constexpr int kLengthBytes = 4;  // the big-endian length before the key's type name
const char kHashedPrefix[] = "|1|";
const char kRevokedMarker[] = "@revoked";
const char kMarkerStart = '@';
const char kCommentStart = '#';

std::mutex& fileLock() {
    static std::mutex lock;
    return lock;
}

// The key's type name ("ssh-ed25519", "ecdsa-sha2-nistp256", ...), the first
// field of its wire format; empty when the blob is too short for it.
QByteArray keyType(const QByteArray& blob) {
    if (blob.size() < kLengthBytes) return {};
    const auto* p = reinterpret_cast<const uchar*>(blob.constData());
    const quint32 length = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    if (length == 0 || length > quint32(blob.size() - kLengthBytes)) return {};
    return blob.mid(kLengthBytes, int(length));
}

// One name pattern of a line against the name: plain (letter case ignored)
// or hashed as "|1|base64 salt|base64 HMAC-SHA1 of the name".
bool nameMatches(const QByteArray& pattern, const QByteArray& name) {
    if (pattern.startsWith(kHashedPrefix)) {
        const QList<QByteArray> parts = pattern.mid(int(sizeof kHashedPrefix) - 1).split('|');
        if (parts.size() != 2) return false;
        const QByteArray salt = QByteArray::fromBase64(parts[0]);
        return QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1) ==
               QByteArray::fromBase64(parts[1]);
    }
    return pattern.toLower() == name.toLower();
}

bool lineNames(const QByteArray& names, const QByteArray& name) {
    for (const QByteArray& pattern : names.split(','))
        if (nameMatches(pattern, name)) return true;
    return false;
}

}  // namespace

QString KnownHostName(const QString& host, int port) {
    if (port <= 0 || port == kDefaultSshPort) return host;
    return QStringLiteral("[%1]:%2").arg(host).arg(port);
}

namespace {

// One key line of the file that names the host.
struct StoredKey {
    QByteArray type;
    QByteArray key;  // base64, as in the file
    bool revoked = false;
};

// The key lines of the file that name the host and port, in file order.
QList<StoredKey> storedKeys(const QString& file, const QString& host, int port) {
    const QByteArray name = KnownHostName(host, port).toUtf8();
    QByteArray content;
    {
        std::lock_guard<std::mutex> lock(fileLock());
        QFile in(file);
        if (in.open(QIODevice::ReadOnly)) content = in.readAll();
    }
    QList<StoredKey> keys;
    for (const QByteArray& raw : content.split('\n')) {
        QList<QByteArray> fields = raw.simplified().split(' ');
        if (fields.isEmpty() || fields[0].isEmpty() || fields[0].startsWith(kCommentStart)) continue;
        bool revoked = false;
        if (fields[0].startsWith(kMarkerStart)) {
            if (fields[0] != kRevokedMarker) continue;
            revoked = true;
            fields.removeFirst();
        }
        if (fields.size() < 3 || !lineNames(fields[0], name)) continue;
        keys.append({fields[1], fields[2], revoked});
    }
    return keys;
}

}  // namespace

KnownHostMatch CheckKnownHost(const QString& file, const QString& host, int port, const QByteArray& keyBlob) {
    const QByteArray key = keyBlob.toBase64();
    bool known = false;
    bool other = false;
    for (const StoredKey& stored : storedKeys(file, host, port)) {
        if (stored.revoked) {
            if (stored.key == key) return KnownHostMatch::Changed;
            continue;
        }
        // Whatever the type: a server known by an ed25519 key that now
        // shows an ECDSA key has changed its key.
        if (stored.key == key) known = true;
        else other = true;
    }
    if (known) return KnownHostMatch::Known;
    return other ? KnownHostMatch::Changed : KnownHostMatch::Unknown;
}

QByteArray KnownHostLines(const QString& file, const QString& host, int port) {
    const QByteArray name = KnownHostName(host, port).toUtf8();
    const QList<StoredKey> keys = storedKeys(file, host, port);
    QList<QByteArray> revoked;
    for (const StoredKey& stored : keys)
        if (stored.revoked) revoked.append(stored.key);
    QByteArray lines;
    for (const StoredKey& stored : keys)
        if (!stored.revoked && !revoked.contains(stored.key)) lines += name + ' ' + stored.type + ' ' + stored.key + '\n';
    return lines;
}

bool AddKnownHost(const QString& file, const QString& host, int port, const QByteArray& keyBlob) {
    const QByteArray type = keyType(keyBlob);
    if (type.isEmpty() || host.isEmpty()) return false;
    std::lock_guard<std::mutex> lock(fileLock());
    QFile out(file);
    const bool fresh = !out.exists();
    if (!out.open(QIODevice::ReadWrite | QIODevice::Append)) return false;
    if (fresh) out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray line;
    // A last line without its line end is ended first.
    if (out.size() > 0 && out.seek(out.size() - 1) && out.read(1) != "\n") line += '\n';
    line += KnownHostName(host, port).toUtf8() + ' ' + type + ' ' + keyBlob.toBase64() + '\n';
    const bool written = out.write(line) == line.size() && out.flush();
    out.close();
    return written && out.error() == QFileDevice::NoError;
}
