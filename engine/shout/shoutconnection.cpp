#include "shoutconnection.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shouttiming.h"

namespace {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kVersionPatch = 0;
constexpr const char* kVersionText = "1.0.0";
constexpr const char* kDefaultHost = "localhost";
constexpr const char* kDefaultUser = "source";
constexpr const char* kDefaultAgent = "libshout/";
constexpr uint64_t kUsPerMs = 1000;

std::atomic<bool> layerInitialised{false};

struct ErrorText {
    int code;
    const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {SHOUTERR_SUCCESS, "No error"},
    {SHOUTERR_INSANE, "Nonsensical arguments"},
    {SHOUTERR_NOCONNECT, "Couldn't connect"},
    {SHOUTERR_NOLOGIN, "Login failed"},
    {SHOUTERR_SOCKET, "Socket error"},
    {SHOUTERR_MALLOC, "Out of memory"},
    {SHOUTERR_CONNECTED, "Cannot set parameter while connected"},
    {SHOUTERR_UNCONNECTED, "Not connected"},
    {SHOUTERR_UNSUPPORTED, "This libshout doesn't support the requested option"},
    {SHOUTERR_BUSY, "Socket is busy"},
};

int fail(shout_t* self, int code) {
    self->error = code;
    return code;
}

// Every text ends up on a line of the login request: a line break inside
// one (a station text from a downloaded phone book, say) would add lines of
// its own to the request, so line breaks are dropped.
void dropLineBreaks(char* text) {
    char* out = text;
    for (const char* in = text; *in; ++in) {
        if (*in != '\r' && *in != '\n') *out++ = *in;
    }
    *out = 0;
}

// Replaces one text field of an unconnected record with a copy.
int setText(shout_t* self, char** field, const char* value) {
    if (!self) return SHOUTERR_INSANE;
    if (self->state != SHOUT_STATE_UNCONNECTED) return fail(self, SHOUTERR_CONNECTED);
    if (!value) return fail(self, SHOUTERR_INSANE);
    char* copy = strdup(value);
    if (!copy) return fail(self, SHOUTERR_MALLOC);
    dropLineBreaks(copy);
    std::free(*field);
    *field = copy;
    return fail(self, SHOUTERR_SUCCESS);
}

int setNumber(shout_t* self, unsigned int* field, unsigned int value, unsigned int most, int tooLarge) {
    if (!self) return SHOUTERR_INSANE;
    if (self->state != SHOUT_STATE_UNCONNECTED) return fail(self, SHOUTERR_CONNECTED);
    if (value > most) return fail(self, tooLarge);
    *field = value;
    return fail(self, SHOUTERR_SUCCESS);
}

void freeTexts(shout_t* self) {
    std::free(self->host);
    _shout_util_free_secret(self->password);
    std::free(self->agent);
    std::free(self->mount);
    std::free(self->name);
    std::free(self->url);
    std::free(self->genre);
    std::free(self->description);
    std::free(self->dumpfile);
    std::free(self->user);
}

// Writes directly while nothing is queued; what the socket does not take
// now is queued. Returns the bytes written, or -4 on a socket error.
long writeDirect(shout_t* self, const unsigned char* data, size_t length) {
    size_t written = 0;
    while (written < length) {
        int sent = sock_write_bytes(self->socket, data + written, length - written);
        if (sent > 0) {
            written += static_cast<size_t>(sent);
            self->bytes_written += static_cast<uint64_t>(sent);
            continue;
        }
        int error = sock_error();
        if (sent < 0 && error == EINTR) continue;
        if (sent == 0 || sock_stalled(error)) break;
        return SHOUTERR_SOCKET;
    }
    return static_cast<long>(written);
}

}  // namespace

void shout_init() {
    if (!layerInitialised.exchange(true)) sock_initialize();
}

void shout_shutdown() {
    if (layerInitialised.exchange(false)) sock_shutdown();
}

const char* shout_version(int* major, int* minor, int* patch) {
    if (major) *major = kVersionMajor;
    if (minor) *minor = kVersionMinor;
    if (patch) *patch = kVersionPatch;
    return kVersionText;
}

shout_t* shout_new() {
    shout_t* self = static_cast<shout_t*>(std::calloc(1, sizeof(shout_t)));
    if (!self) return nullptr;
    self->socket = SOCK_ERROR;
    self->queue_limit = SHOUT_SEND_QUEUE_LIMIT;
    self->port = SHOUT_DEFAULT_PORT;
    self->format = SHOUT_FORMAT_MP3;
    self->protocol = SHOUT_PROTOCOL_HTTP;
    self->host = strdup(kDefaultHost);
    self->user = strdup(kDefaultUser);
    self->agent = strdup(kDefaultAgent);
    self->audio_info = _shout_util_dict_new();
    if (!self->host || !self->user || !self->agent || !self->audio_info) {
        shout_free(self);
        return nullptr;
    }
    return self;
}

void shout_free(shout_t* self) {
    if (!self) return;
    if (self->state != SHOUT_STATE_UNCONNECTED) shout_close(self);
    freeTexts(self);
    _shout_util_dict_free(self->audio_info);
    shout_queue_free(&self->receive_queue);
    shout_queue_free(&self->send_queue);
    std::free(self);
}

const char* shout_get_error(shout_t* self) {
    if (!self) return "Invalid shout_t";
    for (const ErrorText& e : kErrorTexts) {
        if (e.code == self->error) return e.text;
    }
    return "Unknown error";
}

int shout_get_errno(shout_t* self) { return self ? self->error : SHOUTERR_INSANE; }

int shout_set_host(shout_t* self, const char* host) { return setText(self, self ? &self->host : nullptr, host); }
const char* shout_get_host(shout_t* self) { return self ? self->host : nullptr; }

int shout_set_port(shout_t* self, unsigned short port) {
    if (!self) return SHOUTERR_INSANE;
    if (self->state != SHOUT_STATE_UNCONNECTED) return fail(self, SHOUTERR_CONNECTED);
    self->port = port;
    return fail(self, SHOUTERR_SUCCESS);
}
unsigned short shout_get_port(shout_t* self) { return self ? self->port : 0; }

int shout_set_password(shout_t* self, const char* password) {
    if (!self) return SHOUTERR_INSANE;
    char* old = self->password;
    self->password = nullptr;
    int result = setText(self, &self->password, password);
    if (result != SHOUTERR_SUCCESS) {
        self->password = old;
        return result;
    }
    _shout_util_free_secret(old);
    return result;
}
const char* shout_get_password(shout_t* self) { return self ? self->password : nullptr; }

int shout_set_mount(shout_t* self, const char* mount) {
    if (!self) return SHOUTERR_INSANE;
    if (self->state != SHOUT_STATE_UNCONNECTED) return fail(self, SHOUTERR_CONNECTED);
    if (!mount) return fail(self, SHOUTERR_INSANE);
    bool slash = mount[0] == '/';
    size_t length = std::strlen(mount) + (slash ? 0 : 1);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) return fail(self, SHOUTERR_MALLOC);
    copy[0] = '/';
    std::memcpy(copy + (slash ? 0 : 1), mount, std::strlen(mount) + 1);
    dropLineBreaks(copy);
    std::free(self->mount);
    self->mount = copy;
    return fail(self, SHOUTERR_SUCCESS);
}
const char* shout_get_mount(shout_t* self) { return self ? self->mount : nullptr; }

int shout_set_name(shout_t* self, const char* name) { return setText(self, self ? &self->name : nullptr, name); }
const char* shout_get_name(shout_t* self) { return self ? self->name : nullptr; }
int shout_set_url(shout_t* self, const char* url) { return setText(self, self ? &self->url : nullptr, url); }
const char* shout_get_url(shout_t* self) { return self ? self->url : nullptr; }
int shout_set_genre(shout_t* self, const char* genre) { return setText(self, self ? &self->genre : nullptr, genre); }
const char* shout_get_genre(shout_t* self) { return self ? self->genre : nullptr; }
int shout_set_user(shout_t* self, const char* user) { return setText(self, self ? &self->user : nullptr, user); }
const char* shout_get_user(shout_t* self) { return self ? self->user : nullptr; }
int shout_set_agent(shout_t* self, const char* agent) { return setText(self, self ? &self->agent : nullptr, agent); }
const char* shout_get_agent(shout_t* self) { return self ? self->agent : nullptr; }
int shout_set_description(shout_t* self, const char* description) {
    return setText(self, self ? &self->description : nullptr, description);
}
const char* shout_get_description(shout_t* self) { return self ? self->description : nullptr; }
int shout_set_dumpfile(shout_t* self, const char* dumpfile) {
    return setText(self, self ? &self->dumpfile : nullptr, dumpfile);
}
const char* shout_get_dumpfile(shout_t* self) { return self ? self->dumpfile : nullptr; }

int shout_set_audio_info(shout_t* self, const char* key, const char* value) {
    if (!self) return SHOUTERR_INSANE;
    return fail(self, _shout_util_dict_set(self->audio_info, key, value));
}
const char* shout_get_audio_info(shout_t* self, const char* key) {
    return self ? _shout_util_dict_get(self->audio_info, key) : nullptr;
}

int shout_set_public(shout_t* self, unsigned int makePublic) {
    if (!self) return SHOUTERR_INSANE;
    unsigned int value = 0;
    int result = setNumber(self, &value, makePublic, 1, SHOUTERR_INSANE);
    if (result == SHOUTERR_SUCCESS) self->ispublic = static_cast<int>(value);
    return result;
}
unsigned int shout_get_public(shout_t* self) { return self ? static_cast<unsigned int>(self->ispublic) : 0; }

int shout_set_format(shout_t* self, unsigned int format) {
    return setNumber(self, self ? &self->format : nullptr, format, ~0u, SHOUTERR_INSANE);
}
unsigned int shout_get_format(shout_t* self) { return self ? self->format : 0; }

int shout_set_protocol(shout_t* self, unsigned int protocol) {
    return setNumber(self, self ? &self->protocol : nullptr, protocol, SHOUT_PROTOCOL_ICY, SHOUTERR_UNSUPPORTED);
}
unsigned int shout_get_protocol(shout_t* self) { return self ? self->protocol : 0; }

int shout_set_nonblocking(shout_t* self, unsigned int nonblocking) {
    if (!self) return SHOUTERR_INSANE;
    unsigned int value = 0;
    int result = setNumber(self, &value, nonblocking, 1, SHOUTERR_INSANE);
    if (result == SHOUTERR_SUCCESS) self->nonblocking = static_cast<int>(value);
    return result;
}
unsigned int shout_get_nonblocking(shout_t* self) {
    return self ? static_cast<unsigned int>(self->nonblocking) : 0;
}

int shout_close(shout_t* self) {
    if (!self) return SHOUTERR_INSANE;
    if (self->state == SHOUT_STATE_UNCONNECTED) return fail(self, SHOUTERR_UNCONNECTED);
    if (self->state == SHOUT_STATE_CONNECTED && self->close_frames) self->close_frames(self);
    if (self->socket != SOCK_ERROR) sock_close(self->socket);
    self->socket = SOCK_ERROR;
    self->state = SHOUT_STATE_UNCONNECTED;
    self->start_time = 0;
    self->sent_time = 0;
    shout_queue_free(&self->receive_queue);
    shout_queue_free(&self->send_queue);
    return fail(self, SHOUTERR_SUCCESS);
}

int shout_send(shout_t* self, const unsigned char* data, size_t length) {
    if (!self) return SHOUTERR_INSANE;
    if (self->state != SHOUT_STATE_CONNECTED) return fail(self, SHOUTERR_UNCONNECTED);
    if (self->start_time == 0) self->start_time = timing_get_time();
    if (length == 0) return fail(self, shout_send_queue(self));
    if (!data) return fail(self, SHOUTERR_INSANE);
    if (self->send_queue.len > 0) {
        int queued = shout_send_queue(self);
        if (queued != SHOUTERR_SUCCESS && queued != SHOUTERR_BUSY) return fail(self, queued);
        if (self->send_queue.len > 0 && self->send_queue.len + length > self->queue_limit) {
            self->bytes_dropped += length;
            return fail(self, SHOUTERR_BUSY);
        }
    }
    return fail(self, self->send_frames(self, data, length));
}

int shout_send_raw(shout_t* self, const unsigned char* data, size_t length) {
    if (!self) return SHOUTERR_INSANE;
    if (self->state != SHOUT_STATE_CONNECTED) return fail(self, SHOUTERR_UNCONNECTED);
    if (length > 0 && !data) return fail(self, SHOUTERR_INSANE);
    self->error = SHOUTERR_SUCCESS;
    size_t taken = 0;
    if (self->send_queue.len == 0 && length > 0) {
        long written = writeDirect(self, data, length);
        if (written < 0) return fail(self, SHOUTERR_SOCKET);
        taken = static_cast<size_t>(written);
        if (taken == length) return static_cast<int>(length);
        int queued = shout_queue_data(&self->send_queue, data + taken, length - taken);
        return queued < 0 ? fail(self, queued) : static_cast<int>(length);
    }
    int queued = shout_queue_data(&self->send_queue, data, length);
    if (queued < 0) return fail(self, queued);
    int result = shout_send_queue(self);
    if (result == SHOUTERR_SUCCESS || result == SHOUTERR_BUSY) return static_cast<int>(length);
    return fail(self, result);
}

int shout_send_queue(shout_t* self) {
    shout_queue_t* queue = &self->send_queue;
    while (shout_buf_t* block = queue->head) {
        while (block->pos < block->len) {
            int sent = sock_write_bytes(self->socket, block->data + block->pos, block->len - block->pos);
            if (sent > 0) {
                block->pos += static_cast<unsigned int>(sent);
                queue->len -= static_cast<size_t>(sent);
                self->bytes_written += static_cast<uint64_t>(sent);
                continue;
            }
            int error = sock_error();
            if (sent < 0 && error == EINTR) continue;
            if (sent == 0 || sock_stalled(error)) return SHOUTERR_BUSY;
            return SHOUTERR_SOCKET;
        }
        shout_queue_pop(queue);
    }
    return SHOUTERR_SUCCESS;
}

long shout_queuelen(shout_t* self) { return self ? static_cast<long>(self->send_queue.len) : -1; }

int shout_set_queue_limit(shout_t* self, size_t bytes) {
    if (!self) return SHOUTERR_INSANE;
    if (bytes == 0) return fail(self, SHOUTERR_INSANE);
    self->queue_limit = bytes;
    return fail(self, SHOUTERR_SUCCESS);
}

int shout_delay(shout_t* self) {
    if (!self || self->start_time == 0) return 0;
    int64_t due = static_cast<int64_t>(self->start_time + self->sent_time / kUsPerMs);
    return static_cast<int>(due - static_cast<int64_t>(timing_get_time()));
}

void shout_sync(shout_t* self) {
    int wait = shout_delay(self);
    if (wait > 0) timing_sleep(static_cast<uint64_t>(wait));
}
