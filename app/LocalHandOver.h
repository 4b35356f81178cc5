// The single-instance channel: the local server "com.quorvan.vqcm" that the
// running instance listens on, and the sending side a second start uses to
// hand its argument over. One connection carries one argument as raw bytes,
// without framing; the sender closes when done.
// GUI thread (main and the main window); no state of its own.
#pragma once

#include <QByteArray>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QObject;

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

enum class ReadResult { Message, NothingSent, TooLong };
// Reads one connection's whole payload (until the peer closes, the limit is
// passed or the wait ends) into message.
ReadResult readMessage(QLocalSocket* socket, QByteArray* message);

}  // namespace LocalHandOver
