#include "shoutlib.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string.h>

#include "CopyBoundedString.h"
#include "StationProtocol.h"
#include "TraceL.h"
#include "shoutconnection.h"
#include "shouttiming.h"

namespace {

constexpr const char* kDefaultUser = "source";
constexpr const char* kGenre = "Zuze Radio";
constexpr const char* kStationUrl = "https://vexa.example.org/";
constexpr const char* kDefaultTitle = "Vexa Beacon";
constexpr int kBitsPerKbit = 1000;
constexpr int kMaxPort = 65535;
constexpr int kNumberText = 16;

// Keeps a copy of one text of the start-up record; null stays null.
const char* keepText(char* buffer, const char* text) {
    if (!text) {
        buffer[0] = 0;
        return nullptr;
    }
    CopyBoundedString(buffer, text, SHOUTLIB_TEXT);
    return buffer;
}

bool parsePort(const char* text, int* port) {
    if (!*text) return false;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > kMaxPort) return false;
    }
    if (value < 1) return false;
    *port = static_cast<int>(value);
    return true;
}

bool copyHost(const char* begin, size_t length, char* host, size_t hostSize) {
    if (length >= hostSize) return false;
    std::memcpy(host, begin, length);
    host[length] = 0;
    return true;
}

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int startResult(int code) {
    // A connect that fails while the wait runs is the same as one that
    // fails at once: the server could not be reached.
    if (code == SHOUTERR_NOCONNECT) return SHOUTLIB_UNREACHABLE;
    return code + SHOUTLIB_ERROR_OFFSET;
}

}  // namespace

bool ShoutSplitServer(const char* server, char* host, size_t hostSize, int* port) {
    if (!server || !host || hostSize == 0 || !port) return false;
    *port = SHOUTLIB_DEFAULT_PORT;
    const char* portText = nullptr;
    if (server[0] == '[') {
        const char* close = std::strchr(server, ']');
        size_t length = close ? static_cast<size_t>(close - server - 1) : std::strlen(server + 1);
        if (!copyHost(server + 1, length, host, hostSize)) return false;
        if (close && close[1] == ':') portText = close + 2;
    } else {
        const char* colon = std::strrchr(server, ':');
        size_t length = colon ? static_cast<size_t>(colon - server) : std::strlen(server);
        if (!copyHost(server, length, host, hostSize)) return false;
        if (colon) portText = colon + 1;
    }
    return !portText || parsePort(portText, port);
}

shoutlib::shoutlib(const initlive* record) {
    std::memcpy(&rec, record, sizeof rec);
    server = keepText(serverText, record->server);
    user = keepText(userText, record->user);
    password = keepText(passwordText, record->password);
    mount = keepText(mountText, record->mount);
    description = keepText(descriptionText, record->description);
    streamTitle = keepText(streamTitleText, record->streamTitle);
}

shoutlib::~shoutlib() {
    ShoutStop();
    explicit_bzero(passwordText, sizeof passwordText);
}

// Sets up the connection's parameters in a fixed order; 0 or 1.
int shoutlib::configure(const char* host, int port) {
    shout_t* c = connection;
    if (shout_set_host(c, host) != SHOUTERR_SUCCESS) {
        TraceL(TRACE_INFO, "Error setting hostname: %s\n", shout_get_error(c));
        return SHOUTLIB_SETUP_FAILED;
    }
    if (shout_set_protocol(c, static_cast<unsigned int>(rec.protocol)) != SHOUTERR_SUCCESS) {
        TraceL(TRACE_INFO, "Error setting protocol: %s\n", shout_get_error(c));
        return SHOUTLIB_SETUP_FAILED;
    }
    if (shout_set_port(c, static_cast<unsigned short>(port)) != SHOUTERR_SUCCESS) {
        TraceL(TRACE_INFO, "Error setting port: %s\n", shout_get_error(c));
        std::printf("Error setting port: %s\n", shout_get_error(c));
        return SHOUTLIB_SETUP_FAILED;
    }
    if (shout_set_password(c, password) != SHOUTERR_SUCCESS) {
        TraceL(TRACE_INFO, "Error setting password: %s\n", shout_get_error(c));
        std::printf("Error setting password: %s\n", shout_get_error(c));
        return SHOUTLIB_SETUP_FAILED;
    }
    if (shout_set_mount(c, mount ? mount : "") != SHOUTERR_SUCCESS) {
        TraceL(TRACE_INFO, "Error setting mount: %s\n", shout_get_error(c));
        return SHOUTLIB_SETUP_FAILED;
    }
    if (shout_set_user(c, user && *user ? user : kDefaultUser) != SHOUTERR_SUCCESS) {
        TraceL(TRACE_INFO, "Error setting user: %s\n", shout_get_error(c));
        return SHOUTLIB_SETUP_FAILED;
    }
    if (description && *description && shout_set_name(c, description) != SHOUTERR_SUCCESS) {
        TraceL(TRACE_INFO, "Error setting name: %s\n", shout_get_error(c));
        return SHOUTLIB_SETUP_FAILED;
    }
    const int32_t feed = StreamFeedFormatOf(rec.codec);
    if (feed == STREAM_FEED_NONE) {
        // A listener could not play it: no login with such a stream.
        TraceL(TRACE_INFO, "Error setting format: codec %d cannot be streamed\n", rec.codec);
        return SHOUTLIB_SETUP_FAILED;
    }
    const unsigned int format = feed == STREAM_FEED_ADTS_AAC ? SHOUT_FORMAT_AAC : SHOUT_FORMAT_MP3;
    if (shout_set_format(c, format) != SHOUTERR_SUCCESS) {
        TraceL(TRACE_INFO, "Error setting format: %s\n", shout_get_error(c));
        return SHOUTLIB_SETUP_FAILED;
    }
    char kbps[kNumberText];
    std::snprintf(kbps, sizeof kbps, "%d", rec.bitrate / kBitsPerKbit);
    if (shout_set_audio_info(c, "bitrate", kbps) != SHOUTERR_SUCCESS) {
        TraceL(TRACE_INFO, "Error setting bitrate: %s\n", shout_get_error(c));
        return SHOUTLIB_SETUP_FAILED;
    }
    if (shout_set_nonblocking(c, 1) != SHOUTERR_SUCCESS) {
        TraceL(TRACE_INFO, "Error setting non-blocking mode: %s\n", shout_get_error(c));
        return SHOUTLIB_SETUP_FAILED;
    }
    shout_set_queue_limit(c, ShoutLiveness::queueLimit(rec.bitrate));
    shout_set_url(c, kStationUrl);
    shout_set_genre(c, kGenre);
    return 0;
}

int shoutlib::ShoutStart() {
    ShoutStop();
    loginStatus = 0;
    shout_init();

    if (!server || !*server) {
        TraceL(TRACE_INFO, "Please setup\nserver first.");
        return SHOUTLIB_SETUP_FAILED;
    }
    char host[SHOUTLIB_TEXT];
    int port = SHOUTLIB_DEFAULT_PORT;
    if (!ShoutSplitServer(server, host, sizeof host, &port)) {
        TraceL(TRACE_INFO, "Error setting port: %s\n", "Nonsensical arguments");
        return SHOUTLIB_SETUP_FAILED;
    }
    connection = shout_new();
    if (!connection) {
        TraceL(TRACE_INFO, "Could not allocate shout_t\n");
        return SHOUTLIB_SETUP_FAILED;
    }
    if (configure(host, port) != 0) {
        ShoutStop();
        return SHOUTLIB_SETUP_FAILED;
    }

    // The first pass may already end the login (a server that answers
    // before this thread reads again); only a login still under way is
    // polled.
    int state = shout_open(connection);
    for (int poll = 0; state == SHOUTERR_BUSY && poll < SHOUTLIB_CONNECT_POLLS; ++poll) {
        timing_sleep(SHOUTLIB_POLL_MS);
        state = shout_get_connected(connection);
    }
    int result = SHOUTLIB_TIMED_OUT;
    if (state == SHOUTERR_SUCCESS || state == SHOUTERR_CONNECTED) {
        result = 0;
    } else if (state != SHOUTERR_BUSY) {
        result = startResult(state);
    }
    loginStatus = connection->login_status;
    if (result != 0) {
        TraceL(TRACE_INFO, "Stream connect failed: %d", result);
        ShoutStop();
        return result;
    }

    if (!ShoutLiveness::prepare(connection->socket, rec.bitrate))
        TraceL(TRACE_INFO, "Stream socket options not all taken");
    liveness.start(steadyMs());
    // Streaming before connected: a loss the sender sees at once counts.
    status = SHOUTLIB_STREAMING;
    connected = true;
    char title[SHOUTLIB_TEXT];
    CopyBoundedString(title, streamTitle && *streamTitle ? streamTitle : kDefaultTitle, sizeof title);
    metadata = shout_metadata_new();
    if (metadata && shout_metadata_add(metadata, "song", title) == SHOUTERR_SUCCESS) sendMetadata();
    return 0;
}

// The update runs on a record that borrows the login parameters of the
// connection, so the GUI thread never touches what the sending thread
// writes (error code, queues, times).
void shoutlib::sendMetadata() {
    shout_t borrowed;
    std::memset(&borrowed, 0, sizeof borrowed);
    borrowed.host = connection->host;
    borrowed.port = connection->port;
    borrowed.password = connection->password;
    borrowed.protocol = connection->protocol;
    borrowed.user = connection->user;
    borrowed.agent = connection->agent;
    borrowed.mount = connection->mount;
    borrowed.socket = SOCK_ERROR;
    shout_set_metadata(&borrowed, metadata);
}

int shoutlib::ShoutStop() {
    connected = false;
    status = SHOUTLIB_IDLE;
    shout_metadata_free(metadata);
    metadata = nullptr;
    std::lock_guard<std::mutex> guard(sendLock);
    if (connection) {
        shout_close(connection);
        shout_shutdown();
        shout_free(connection);
        connection = nullptr;
    }
    return 0;
}

void shoutlib::ShoutSetTitle(const char* title) {
    if (!connected || !metadata) return;
    char text[SHOUTLIB_TEXT];
    CopyBoundedString(text, title, sizeof text);
    if (shout_metadata_add(metadata, "song", text) == SHOUTERR_SUCCESS) sendMetadata();
}

void shoutlib::loseConnection(int error, const char* why) {
    int streaming = SHOUTLIB_STREAMING;
    if (status.compare_exchange_strong(streaming, error + SHOUTLIB_ERROR_OFFSET))
        TraceL(TRACE_INFO, "Stream lost: %s", why);
    connected = false;
}

void shoutlib::send(const uint8_t* data, size_t length) {
    std::unique_lock<std::mutex> guard(sendLock, std::try_to_lock);
    if (!guard.owns_lock() || !connected || !connection) return;
    int result = shout_send(connection, data, length);
    if (result < 0 && result != SHOUTERR_BUSY) {
        loseConnection(result, shout_get_error(connection));
        return;
    }
    if (liveness.stalled(connection->bytes_written, connection->send_queue.len, steadyMs()))
        loseConnection(SHOUTERR_SOCKET, "the server takes no more");
}

// Only the socket is read here: the sending thread owns the rest of the
// connection, and ShoutStop (which closes the socket) runs on this thread.
int shoutlib::ShoutWatch() {
    if (connected.load() && connection && ShoutLiveness::peerGone(connection->socket))
        loseConnection(SHOUTERR_SOCKET, "the server closed the connection");
    return status.load();
}

void shoutlib::ShoutSend(uint8_t* data, int length) {
    if (length >= 0) send(data, static_cast<size_t>(length));
}

void shoutlib::SendShoutFile(uint8_t* data, unsigned length) { send(data, length); }
