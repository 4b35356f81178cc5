#include "LocalHandOver.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <memory>

namespace LocalHandOver {

namespace {
const char kServerName[] = "com.quorvan.vqcm";
}  // namespace

QString serverName() {
    // In the user's private runtime folder rather than the shared temp
    // folder, so no other user can take the name first.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return QString::fromLatin1(kServerName);
    return folder + QLatin1Char('/') + QString::fromLatin1(kServerName);
}

bool sendToRunning(const QByteArray& argument) {
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(kConnectWaitMs)) return false;
    if (argument.size() > kMaxMessageBytes) {
        // The running instance would drop it; only bring it to the front.
        qWarning("hand-over: the argument is longer than %d bytes and was not sent", kMaxMessageBytes);
    } else if (!argument.isEmpty()) {
        socket.write(argument);
        socket.waitForBytesWritten(kConnectWaitMs);
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectWaitMs);
    return true;
}

QLocalServer* listen(QObject* parent) {
    {
        // A live server keeps its name: a second start must not take over.
        QLocalSocket probe;
        probe.connectToServer(serverName());
        if (probe.waitForConnected(kConnectWaitMs)) {
            probe.disconnectFromServer();
            qWarning("hand-over: another instance already listens; links go to it");
            return nullptr;
        }
    }
    QLocalServer::removeServer(serverName());
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(serverName())) {
        qWarning("hand-over: cannot listen: %s", qPrintable(server->errorString()));
        return nullptr;
    }
    server->setParent(parent);
    return server.release();  // owned by parent
}

ReadResult readMessage(QLocalSocket* socket, QByteArray* message) {
    message->clear();
    const QDeadlineTimer deadline(kReadWaitMs);
    while (true) {
        message->append(socket->read(kMaxMessageBytes + 1 - message->size()));
        if (message->size() > kMaxMessageBytes) {
            message->clear();
            return ReadResult::TooLong;
        }
        if (socket->state() != QLocalSocket::ConnectedState && socket->bytesAvailable() == 0) break;
        if (deadline.hasExpired()) break;
        if (!socket->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            // Closed by the peer or out of time: what arrived is the message.
            message->append(socket->read(kMaxMessageBytes + 1 - message->size()));
            if (message->size() > kMaxMessageBytes) {
                message->clear();
                return ReadResult::TooLong;
            }
            break;
        }
    }
    return message->isEmpty() ? ReadResult::NothingSent : ReadResult::Message;
}

}  // namespace LocalHandOver
