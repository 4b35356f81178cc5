// The engine's Icecast/Shoutcast source client: for a station of protocol 0
// (Icecast, HTTP source login) or 2 (Shoutcast, ICY login on the port above
// the stream port) it logs in to the server and streams the encoded MPEG
// audio or ADTS AAC blocks the send path hands it, over one TCP connection.
// A record of any other codec (StreamFeedFormatOf) is not logged in.
// That connection is also the only sign of the server's state
// (ShoutLiveness): no other connection watches it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "initlive.h"
#include "shoutliveness.h"

struct shout_t;
struct shout_metadata_t;

enum : int {
    SHOUTLIB_TEXT = 256,
    SHOUTLIB_DEFAULT_PORT = 8000,
    // ShoutStart polls the login this often, this far apart.
    SHOUTLIB_CONNECT_POLLS = 40,
    SHOUTLIB_POLL_MS = 50,
};

// Results of ShoutStart besides 0 (connected): a connection error e of the
// source connection comes back as e - 10 (-13 login failed, -14 socket
// error, ...).
enum : int {
    SHOUTLIB_SETUP_FAILED = 1,
    SHOUTLIB_TIMED_OUT = -1,
    SHOUTLIB_UNREACHABLE = -3,
    SHOUTLIB_ERROR_OFFSET = -10,
};

// ShoutStatus: streaming, idle (not started, stopped or failed to start),
// or a negative code when the connection broke while streaming: the error
// of the failed send minus 10, as ShoutStart reports it (-14 socket error,
// also for a server that closed the connection, a lost path and a server
// that has taken nothing for ten seconds).
enum : int {
    SHOUTLIB_STREAMING = 0,
    SHOUTLIB_IDLE = 1,
};

class shoutlib {
public:
    explicit shoutlib(const initlive* record);
    ~shoutlib();
    shoutlib(const shoutlib&) = delete;
    shoutlib& operator=(const shoutlib&) = delete;

    // Connects and logs in, waiting at most 40 polls 50 ms apart.
    int ShoutStart();
    // Closes the connection; safe when nothing is open. Returns 0.
    int ShoutStop();
    void ShoutSetTitle(const char* title);
    // Hands encoded bytes to the connection while it is up; may run on
    // another thread than ShoutStart and ShoutStop.
    void ShoutSend(uint8_t* data, int length);
    void SendShoutFile(uint8_t* data, unsigned length);
    int ShoutStatus() const { return status.load(); }
    // Looks at the connection without sending: a server that closed it or
    // a connection that failed is lost at once. Returns ShoutStatus. Runs
    // on the thread of ShoutStart and ShoutStop.
    int ShoutWatch();
    // The HTTP status with which the server answered the last login (401 a
    // wrong user or password, 403 for example a mount another source
    // feeds); 0 when no HTTP answer was read.
    int LoginStatus() const { return loginStatus.load(); }
    bool isConnected() const { return connected.load(); }

private:
    int configure(const char* host, int port);
    // The first loss of a connection counts; `why` is traced.
    void loseConnection(int error, const char* why);
    void send(const uint8_t* data, size_t length);
    void sendMetadata();

    std::atomic<bool> connected{false};
    // Held by ShoutSend (encoding thread) while it writes, and by ShoutStop
    // (controller's thread) while it closes: the sender only tries it and
    // drops the block while a stop runs, so it never waits.
    std::mutex sendLock;
    shout_t* connection = nullptr;
    shout_metadata_t* metadata = nullptr;
    initlive rec;
    char serverText[SHOUTLIB_TEXT];
    char userText[SHOUTLIB_TEXT];
    char passwordText[SHOUTLIB_TEXT];
    char mountText[SHOUTLIB_TEXT];
    char descriptionText[SHOUTLIB_TEXT];
    char streamTitleText[SHOUTLIB_TEXT];
    const char* server = nullptr;
    const char* user = nullptr;
    const char* password = nullptr;
    const char* mount = nullptr;
    const char* description = nullptr;
    const char* streamTitle = nullptr;
    std::atomic<int> status{SHOUTLIB_IDLE};
    // A server that takes no more breaks the stream like a lost connection
    // (sending thread; started at each login).
    ShoutLiveness liveness;
    std::atomic<int> loginStatus{0};
};

// Splits a server text into host and port: "[v6 address]" with an optional
// ":port" after the bracket, else the port after the last ":". Without a
// port, 8000. False when the host does not fit or the port is not a number
// from 1 to 65535.
bool ShoutSplitServer(const char* server, char* host, size_t hostSize, int* port);
