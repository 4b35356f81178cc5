// One source connection to an Icecast or Shoutcast server: the login
// parameters, the login of one of three source protocols over TCP, the
// audio stream with a send queue for a non-blocking socket, the play time
// of what was sent (by MPEG audio and ADTS frame headers) and metadata
// updates. Every operation returns 0 or a negative SHOUTERR_ code and keeps
// the last code in the record. One thread at a time uses a record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shoutqueue.h"
#include "shoutsock.h"
#include "shoututil.h"

enum : int {
    SHOUTERR_SUCCESS = 0,
    SHOUTERR_INSANE = -1,
    SHOUTERR_NOCONNECT = -2,
    SHOUTERR_NOLOGIN = -3,
    SHOUTERR_SOCKET = -4,
    SHOUTERR_MALLOC = -5,
    SHOUTERR_METADATA = -6,
    SHOUTERR_CONNECTED = -7,
    SHOUTERR_UNCONNECTED = -8,
    SHOUTERR_UNSUPPORTED = -9,
    SHOUTERR_BUSY = -10,
};

enum : unsigned int {
    SHOUT_FORMAT_OGG = 0,
    SHOUT_FORMAT_MP3 = 1,  // MPEG audio
    SHOUT_FORMAT_AAC = 2,  // ADTS AAC
};

enum : unsigned int {
    SHOUT_PROTOCOL_HTTP = 0,
    SHOUT_PROTOCOL_XAUDIOCAST = 1,
    SHOUT_PROTOCOL_ICY = 2,
};

enum shout_state_e {
    SHOUT_STATE_UNCONNECTED = 0,
    SHOUT_STATE_CONNECT_PENDING = 1,
    SHOUT_STATE_REQ_PENDING = 2,
    SHOUT_STATE_RESP_PENDING = 3,
    SHOUT_STATE_CONNECTED = 4,
};

enum : unsigned short { SHOUT_DEFAULT_PORT = 8000 };

// The longest login response read before the login is refused.
enum : size_t { SHOUT_RESPONSE_LIMIT = 16384 };
// The most audio a record queues for a server that takes it slowly unless
// its user sets a limit of its own (shout_set_queue_limit): about two
// minutes of a 256 kbit/s stream.
enum : size_t { SHOUT_SEND_QUEUE_LIMIT = 4u << 20 };

struct shout_pacer_t;
struct shout_t;

typedef int (*shout_send_frames_fn)(shout_t* self, const unsigned char* data, size_t length);
typedef void (*shout_close_frames_fn)(shout_t* self);

struct shout_metadata_t {
    util_dict* dict;
};

struct shout_t {
    char* host;
    unsigned short port;
    char* password;
    unsigned int protocol;
    unsigned int format;
    util_dict* audio_info;
    char* agent;
    char* mount;
    char* name;
    char* url;
    char* genre;
    char* description;
    char* dumpfile;
    char* user;
    int ispublic;
    sock_t socket;
    int state;
    int nonblocking;
    shout_pacer_t* pacer;
    shout_send_frames_fn send_frames;
    shout_close_frames_fn close_frames;
    shout_queue_t receive_queue;
    shout_queue_t send_queue;
    uint64_t start_time;  // ms since the epoch at the first send after login
    uint64_t sent_time;   // us of audio sent so far
    int error;
    int login_status;     // HTTP status of the last login answer, 0 before one was read
    size_t queue_limit;       // the most bytes the send queue holds (shout_send drops what would not fit)
    uint64_t bytes_written;   // bytes the socket has taken since the record was made
    uint64_t bytes_dropped;   // stream bytes shout_send dropped because the queue was full
};

void shout_init();
void shout_shutdown();
const char* shout_version(int* major, int* minor, int* patch);

shout_t* shout_new();
void shout_free(shout_t* self);

const char* shout_get_error(shout_t* self);
int shout_get_errno(shout_t* self);

int shout_set_host(shout_t* self, const char* host);
const char* shout_get_host(shout_t* self);
int shout_set_port(shout_t* self, unsigned short port);
unsigned short shout_get_port(shout_t* self);
int shout_set_password(shout_t* self, const char* password);
const char* shout_get_password(shout_t* self);
int shout_set_mount(shout_t* self, const char* mount);
const char* shout_get_mount(shout_t* self);
int shout_set_name(shout_t* self, const char* name);
const char* shout_get_name(shout_t* self);
int shout_set_url(shout_t* self, const char* url);
const char* shout_get_url(shout_t* self);
int shout_set_genre(shout_t* self, const char* genre);
const char* shout_get_genre(shout_t* self);
int shout_set_user(shout_t* self, const char* user);
const char* shout_get_user(shout_t* self);
int shout_set_agent(shout_t* self, const char* agent);
const char* shout_get_agent(shout_t* self);
int shout_set_description(shout_t* self, const char* description);
const char* shout_get_description(shout_t* self);
int shout_set_dumpfile(shout_t* self, const char* dumpfile);
const char* shout_get_dumpfile(shout_t* self);
int shout_set_audio_info(shout_t* self, const char* key, const char* value);
const char* shout_get_audio_info(shout_t* self, const char* key);
int shout_set_public(shout_t* self, unsigned int makePublic);
unsigned int shout_get_public(shout_t* self);
int shout_set_format(shout_t* self, unsigned int format);
unsigned int shout_get_format(shout_t* self);
int shout_set_protocol(shout_t* self, unsigned int protocol);
unsigned int shout_get_protocol(shout_t* self);
int shout_set_nonblocking(shout_t* self, unsigned int nonblocking);
unsigned int shout_get_nonblocking(shout_t* self);

int shout_open(shout_t* self);
int shout_get_connected(shout_t* self);
int shout_close(shout_t* self);

// Sends a block of stream data through the frame pacer. While the queue
// holds data it goes out first; a block that would take the queue past
// queue_limit is dropped whole (counted in bytes_dropped) and the result
// is -10, so the stream goes on with whole blocks once the server takes
// data again.
int shout_send(shout_t* self, const unsigned char* data, size_t length);
int shout_send_raw(shout_t* self, const unsigned char* data, size_t length);
long shout_queuelen(shout_t* self);
// Sets queue_limit (at least one byte); any state.
int shout_set_queue_limit(shout_t* self, size_t bytes);
void shout_sync(shout_t* self);
int shout_delay(shout_t* self);

shout_metadata_t* shout_metadata_new();
void shout_metadata_free(shout_metadata_t* metadata);
int shout_metadata_add(shout_metadata_t* metadata, const char* key, const char* value);
int shout_set_metadata(shout_t* self, shout_metadata_t* metadata);

// Inside the connection: writes the send queue to the socket.
int shout_send_queue(shout_t* self);
