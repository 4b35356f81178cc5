// The single-instance channel: the local server "com.quorvan.vqcm" that the
// running instance listens on, the reader of its connections, and the
// sending side a second start uses to hand its argument over. One connection
// carries one argument as raw bytes, without framing; the sender closes when
// done.
// GUI thread (main and the main window); no state of its own but the
// reader's open connections.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace LocalHandOver {

// The server's socket: "com.quorvan.vqcm" in the user's runtime folder.
QString serverName();

// The largest message taken; a longer one is dropped.
constexpr int kMaxMessageBytes = 64 * 1024;
// How long a second start waits for the running instance to answer.
constexpr int kConnectWaitMs = 1000;
// How long the running instance waits for a message's bytes.
constexpr int kReadWaitMs = 1000;

// Connects to a running instance first; when one answers, writes argument
// (possibly nothing) and returns true: the caller ends. False when no
// instance answers.
bool sendToRunning(const QByteArray& argument);

// Starts listening for second starts, open to this user only. A socket left
// by a crashed instance is removed, but never a live server's. Returns the
// server (a child of parent) or null when another instance answers or
// listening fails.
QLocalServer* listen(QObject* parent);

// At most this many connections are read at a time; a further one is
// closed at once (logged).
constexpr int kMaxOpenConnections = 256;

// Reads the server's connections without ever waiting on the event loop's
// thread: each connection's bytes are gathered as they come, until the peer
// closes, the limit is passed or kReadWaitMs have gone by since it came
// (what came by then is the message); then the connection is closed and
// its result reported once; a message over kMaxMessageBytes is dropped
// (logged) and reports nothing. A child of its server.
class MessageReader : public QObject {
    Q_OBJECT
public:
    explicit MessageReader(QLocalServer* server);

signals:
    // The payload of a connection; empty when the peer sent nothing.
    void messageRead(QByteArray message);

private:
    void takeConnections();
    void readSome(QLocalSocket* socket);
    void finish(QLocalSocket* socket);

    QLocalServer* server_;
    struct Connection {
        QByteArray bytes;
        bool tooLong = false;
        QTimer* deadline = nullptr;  // a child of the socket
    };
    QHash<QLocalSocket*, Connection> open_;
};

}  // namespace LocalHandOver
