// The login of a source connection: TCP connect, the login request of the
// HTTP (Icecast), ICY (Shoutcast) or audiocast protocol, and the check of
// the server's answer. In non-blocking mode a step that would block returns
// -10 and the next call resumes there.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "httpp.h"
#include "shoutconnection.h"
#include "shoutpacer.h"

namespace {

constexpr int kReadChunk = 1024;
constexpr int kSuccessLow = 200;
constexpr int kSuccessHigh = 299;
constexpr unsigned int kMaxPort = 0xFFFF;
constexpr const char* kDefaultUrl = "https://vexa.example.org/";
constexpr const char* kAudiocastDescription = "Broadcasting with the icecast streaming media server!";

int fail(shout_t* self, int code) {
    self->error = code;
    return code;
}

const char* orDefault(const char* text, const char* fallback) { return text ? text : fallback; }

const char* contentType(unsigned int format) {
    switch (format) {
        case SHOUT_FORMAT_MP3:
            return "audio/mpeg";
        case SHOUT_FORMAT_AAC:
            return "audio/aacp";
        case SHOUT_FORMAT_OGG:
            return "application/ogg";
        default:
            return nullptr;
    }
}

// "user:password" in Base64, or null when memory runs out.
char* basicCredentials(shout_t* self) {
    const char* user = orDefault(self->user, "");
    size_t length = std::strlen(user) + 1 + std::strlen(self->password);
    char* plain = static_cast<char*>(std::malloc(length + 1));
    if (!plain) return nullptr;
    std::strcpy(plain, user);
    std::strcat(plain, ":");
    std::strcat(plain, self->password);
    char* encoded = _shout_util_base64_encode(plain);
    _shout_util_free_secret(plain);
    return encoded;
}

int queueHttpRequest(shout_t* self) {
    shout_queue_t* q = &self->send_queue;
    int rc = shout_queue_printf(q, "SOURCE %s HTTP/1.0\r\n", orDefault(self->mount, "/"));
    if (rc == 0 && self->password) {
        char* credentials = basicCredentials(self);
        if (!credentials) return SHOUTERR_MALLOC;
        rc = shout_queue_printf(q, "Authorization: Basic %s\r\n", credentials);
        _shout_util_free_secret(credentials);
    }
    if (rc == 0 && self->agent) rc = shout_queue_printf(q, "User-Agent: %s\r\n", self->agent);
    const char* type = contentType(self->format);
    if (rc == 0 && type) rc = shout_queue_printf(q, "Content-Type: %s\r\n", type);
    if (rc == 0) rc = shout_queue_printf(q, "ice-name: %s\r\n", orDefault(self->name, "no name"));
    if (rc == 0) rc = shout_queue_printf(q, "ice-public: %d\r\n", self->ispublic);
    if (rc == 0 && self->url) rc = shout_queue_printf(q, "ice-url: %s\r\n", self->url);
    if (rc == 0 && self->genre) rc = shout_queue_printf(q, "ice-genre: %s\r\n", self->genre);
    if (rc == 0 && self->audio_info && self->audio_info->next) {
        char* info = _shout_util_dict_urlencode(self->audio_info, ';');
        if (!info) return SHOUTERR_MALLOC;
        rc = shout_queue_printf(q, "ice-audio-info: %s\r\n", info);
        std::free(info);
    }
    if (rc == 0 && self->description) rc = shout_queue_printf(q, "ice-description: %s\r\n", self->description);
    if (rc == 0) rc = shout_queue_str(q, "\r\n");
    return rc;
}

int queueIcyRequest(shout_t* self) {
    shout_queue_t* q = &self->send_queue;
    int rc = shout_queue_printf(q, "%s\n", self->password);
    if (rc == 0) rc = shout_queue_printf(q, "icy-name:%s\n", orDefault(self->name, "unnamed"));
    if (rc == 0) rc = shout_queue_printf(q, "icy-url:%s\n", orDefault(self->url, kDefaultUrl));
    if (rc == 0) rc = shout_queue_str(q, "icy-irc:\nicy-aim:icy-icq:\n");
    if (rc == 0) rc = shout_queue_printf(q, "icy-pub:%i\n", self->ispublic);
    if (rc == 0) rc = shout_queue_printf(q, "icy-genre:%s\n", orDefault(self->genre, "icecast"));
    if (rc == 0) rc = shout_queue_printf(q, "icy-br:%s\n", orDefault(shout_get_audio_info(self, "bitrate"), "0"));
    const char* type = self->format == SHOUT_FORMAT_AAC ? "audio/aacp" : "audio/mpeg";
    if (rc == 0) rc = shout_queue_printf(q, "content-type:%s\n\n", type);
    return rc;
}

int queueAudiocastRequest(shout_t* self) {
    shout_queue_t* q = &self->send_queue;
    int rc = shout_queue_printf(q, "SOURCE %s %s\n", self->password, orDefault(self->mount, "/"));
    if (rc == 0) rc = shout_queue_printf(q, "x-audiocast-name: %s\n", orDefault(self->name, "unnamed"));
    if (rc == 0) rc = shout_queue_printf(q, "x-audiocast-url: %s\n", orDefault(self->url, kDefaultUrl));
    if (rc == 0) rc = shout_queue_printf(q, "x-audiocast-genre: %s\n", orDefault(self->genre, "icecast"));
    if (rc == 0) {
        rc = shout_queue_printf(q, "x-audiocast-bitrate: %s\n", orDefault(shout_get_audio_info(self, "bitrate"), "0"));
    }
    if (rc == 0) rc = shout_queue_printf(q, "x-audiocast-public: %i\n", self->ispublic);
    if (rc == 0) {
        rc = shout_queue_printf(q, "x-audiocast-description: %s\n", orDefault(self->description, kAudiocastDescription));
    }
    if (rc == 0 && self->dumpfile) rc = shout_queue_printf(q, "x-audiocast-dumpfile: %s\n", self->dumpfile);
    if (rc == 0) rc = shout_queue_str(q, "\n");
    return rc;
}

int queueLoginRequest(shout_t* self) {
    switch (self->protocol) {
        case SHOUT_PROTOCOL_HTTP:
            return queueHttpRequest(self);
        case SHOUT_PROTOCOL_XAUDIOCAST:
            return queueAudiocastRequest(self);
        case SHOUT_PROTOCOL_ICY:
            return queueIcyRequest(self);
        default:
            return SHOUTERR_UNSUPPORTED;
    }
}

// Reads the answer until it holds an empty line; an answer that grows past
// SHOUT_RESPONSE_LIMIT without one is refused.
int readResponse(shout_t* self) {
    char chunk[kReadChunk];
    for (;;) {
        int got = sock_read_bytes(self->socket, chunk, sizeof chunk);
        if (got < 0) {
            int error = sock_error();
            if (error == EINTR) continue;
            return sock_stalled(error) ? SHOUTERR_BUSY : SHOUTERR_SOCKET;
        }
        if (got == 0) return SHOUTERR_SOCKET;
        int rc = shout_queue_data(&self->receive_queue, reinterpret_cast<unsigned char*>(chunk),
                                  static_cast<size_t>(got));
        if (rc != 0) return rc;
        if (shout_queue_has_empty_line(&self->receive_queue)) return SHOUTERR_SUCCESS;
        if (self->receive_queue.len > SHOUT_RESPONSE_LIMIT) return SHOUTERR_NOLOGIN;
    }
}

bool httpAccepted(shout_t* self, const char* text, size_t length) {
    http_parser_t* parser = httpp_create_parser();
    if (!parser) return false;
    httpp_initialize(parser, nullptr);
    bool accepted = false;
    if (httpp_parse_response(parser, text, length, orDefault(self->mount, "/"))) {
        const char* code = httpp_getvar(parser, "__errorcode");
        int status = code ? std::atoi(code) : 0;
        self->login_status = status;
        accepted = status >= kSuccessLow && status <= kSuccessHigh;
    }
    httpp_destroy(parser);
    return accepted;
}

int checkResponse(shout_t* self) {
    size_t length = 0;
    char* text = shout_queue_collapse(&self->receive_queue, &length);
    shout_queue_free(&self->receive_queue);
    if (!text) return SHOUTERR_MALLOC;
    bool accepted = self->protocol == SHOUT_PROTOCOL_HTTP ? httpAccepted(self, text, length)
                                                          : memmem(text, length, "OK", 2) != nullptr;
    std::free(text);
    return accepted ? SHOUTERR_SUCCESS : SHOUTERR_NOLOGIN;
}

void dropSocket(shout_t* self) {
    if (self->socket != SOCK_ERROR) sock_close(self->socket);
    self->socket = SOCK_ERROR;
    self->state = SHOUT_STATE_UNCONNECTED;
}

int finishLogin(shout_t* self) {
    if (self->format != SHOUT_FORMAT_MP3 && self->format != SHOUT_FORMAT_AAC) {
        dropSocket(self);
        return SHOUTERR_INSANE;
    }
    int rc = shout_open_pacer(self);
    if (rc != SHOUTERR_SUCCESS) {
        dropSocket(self);
        return rc;
    }
    self->state = SHOUT_STATE_CONNECTED;
    return SHOUTERR_SUCCESS;
}

int startConnect(shout_t* self) {
    unsigned int port = self->port + (self->protocol == SHOUT_PROTOCOL_ICY ? 1u : 0u);
    if (port > kMaxPort) return SHOUTERR_NOCONNECT;
    if (self->nonblocking) {
        self->socket = sock_connect_non_blocking(self->host, port);
        if (self->socket == SOCK_ERROR) return SHOUTERR_NOCONNECT;
        self->state = SHOUT_STATE_CONNECT_PENDING;
        return SHOUTERR_SUCCESS;
    }
    self->socket = sock_connect_wto(self->host, static_cast<int>(port), 0);
    if (self->socket == SOCK_ERROR) return SHOUTERR_NOCONNECT;
    self->state = SHOUT_STATE_REQ_PENDING;
    return queueLoginRequest(self);
}

// A refused or failed connect counts as "Couldn't connect".
int testConnect(shout_t* self) {
    int connected = sock_connected(self->socket, 0);
    if (connected == 0) return SHOUTERR_BUSY;
    if (connected != 1) return SHOUTERR_NOCONNECT;
    self->state = SHOUT_STATE_REQ_PENDING;
    return queueLoginRequest(self);
}

// One pass from the current state as far as it can go.
int loginStep(shout_t* self) {
    switch (self->state) {
        case SHOUT_STATE_UNCONNECTED:
            return startConnect(self);
        case SHOUT_STATE_CONNECT_PENDING:
            return testConnect(self);
        case SHOUT_STATE_REQ_PENDING: {
            int rc = shout_send_queue(self);
            if (rc == SHOUTERR_SUCCESS) self->state = SHOUT_STATE_RESP_PENDING;
            return rc;
        }
        case SHOUT_STATE_RESP_PENDING: {
            int rc = readResponse(self);
            if (rc == SHOUTERR_SUCCESS) rc = checkResponse(self);
            return rc == SHOUTERR_SUCCESS ? finishLogin(self) : rc;
        }
        default:
            return SHOUTERR_SUCCESS;
    }
}

int runLogin(shout_t* self) {
    for (;;) {
        int rc = loginStep(self);
        if (self->state == SHOUT_STATE_CONNECTED || self->state == SHOUT_STATE_UNCONNECTED) return rc;
        if (rc == SHOUTERR_BUSY && self->nonblocking) return rc;
        if (rc != SHOUTERR_SUCCESS && rc != SHOUTERR_BUSY) return rc;
    }
}

}  // namespace

int shout_open(shout_t* self) {
    if (!self) return SHOUTERR_INSANE;
    if (self->state != SHOUT_STATE_UNCONNECTED) return fail(self, SHOUTERR_CONNECTED);
    if (!self->host || !self->password || self->port == 0) return fail(self, SHOUTERR_INSANE);
    if (self->format == SHOUT_FORMAT_OGG && self->protocol != SHOUT_PROTOCOL_HTTP) {
        return fail(self, SHOUTERR_UNSUPPORTED);
    }
    self->login_status = 0;
    return fail(self, runLogin(self));
}

int shout_get_connected(shout_t* self) {
    if (!self) return SHOUTERR_INSANE;
    if (self->state == SHOUT_STATE_UNCONNECTED) return fail(self, SHOUTERR_UNCONNECTED);
    if (self->state == SHOUT_STATE_CONNECTED) return fail(self, SHOUTERR_CONNECTED);
    int rc = runLogin(self);
    if (rc == SHOUTERR_SUCCESS && self->state == SHOUT_STATE_CONNECTED) return fail(self, SHOUTERR_CONNECTED);
    return fail(self, rc);
}
