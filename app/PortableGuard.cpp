#include "PortableGuard.h"

#include <QDir>
#include <QLocalSocket>

#include "ShellGlobals.h"

namespace {
const char kLockFileName[] = "vexa.lock";
const char kLocalServerName[] = "com.quorvan.vqcm";
constexpr int kConnectWaitMs = 1000;
}  // namespace

bool PortableGuard::acquire(const QString& usbPath) {
    const QString folder = usbPath + QString::fromLatin1(kPortableSubfolder);
    QDir().mkpath(folder);
    m_lock = std::make_unique<QLockFile>(folder + QString::fromLatin1(kLockFileName));
    // A lock left by a crashed instance is taken over (QLockFile checks the
    // process it names).
    return m_lock->tryLock(0);
}

void PortableGuard::handOver(const QByteArray& argument) {
    if (argument.isEmpty()) return;
    QLocalSocket socket;
    socket.connectToServer(QString::fromLatin1(kLocalServerName));
    if (!socket.waitForConnected(kConnectWaitMs)) return;
    socket.write(argument);
    socket.waitForBytesWritten(kConnectWaitMs);
    socket.disconnectFromServer();
}
