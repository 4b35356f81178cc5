#include "PortableGuard.h"

#include <QDir>
#include <QLocalSocket>

#include "LocalHandOver.h"
#include "ShellGlobals.h"

namespace {
const char kLockFileName[] = "vexa.lock";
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
    socket.connectToServer(LocalHandOver::serverName());
    if (!socket.waitForConnected(LocalHandOver::kConnectWaitMs)) return;
    socket.write(argument);
    socket.waitForBytesWritten(LocalHandOver::kConnectWaitMs);
    socket.disconnectFromServer();
}
