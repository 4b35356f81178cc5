#include "LocalHandOver.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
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

MessageReader::MessageReader(QLocalServer* server) : QObject(server), server_(server) {
    connect(server, &QLocalServer::newConnection, this, &MessageReader::takeConnections);
}

void MessageReader::takeConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (open_.size() >= kMaxOpenConnections) {
            qWarning("hand-over: %d connections are being read; a further one was closed", kMaxOpenConnections);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Connection& connection = open_[socket];
        connection.deadline = new QTimer(socket);
        connection.deadline->setSingleShot(true);
        connect(connection.deadline, &QTimer::timeout, this, [this, socket] { finish(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readSome(socket); });
        // Closed by the peer: what it sent is all there is.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finish(socket); });
        connection.deadline->start(kReadWaitMs);
        // Bytes (or the close) may have come before the signals were joined.
        readSome(socket);
        if (open_.contains(socket) && socket->state() != QLocalSocket::ConnectedState) finish(socket);
    }
}

void MessageReader::readSome(QLocalSocket* socket) {
    const auto found = open_.find(socket);
    if (found == open_.end()) return;
    Connection& connection = found.value();
    if (connection.tooLong) {
        socket->skip(socket->bytesAvailable());
        return;
    }
    // What is there, never more than one byte past the limit (a read of
    // the whole limit would allocate it every time).
    const qint64 wanted = std::min<qint64>(socket->bytesAvailable(), kMaxMessageBytes + 1 - connection.bytes.size());
    if (wanted > 0) connection.bytes.append(socket->read(wanted));
    if (connection.bytes.size() > kMaxMessageBytes) {
        connection.tooLong = true;
        connection.bytes.clear();
        finish(socket);
    }
}

void MessageReader::finish(QLocalSocket* socket) {
    const auto found = open_.find(socket);
    if (found == open_.end()) return;
    readSome(socket);
    if (!open_.contains(socket)) return;  // finished inside readSome
    const Connection connection = open_.take(socket);
    socket->disconnect(this);
    connection.deadline->stop();
    socket->abort();
    socket->deleteLater();
    if (connection.tooLong)
        qWarning("hand-over: a message longer than %d bytes was dropped", kMaxMessageBytes);
    else
        emit messageRead(connection.bytes);
}

}  // namespace LocalHandOver
