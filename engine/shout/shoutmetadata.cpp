// Metadata of a source connection: a key/value set (the current title as
// "song") sent to the server's administrative interface over a second,
// short-lived connection. Passwords go into the request only percent-encoded
// or as Basic credentials, and no request text is ever traced.
#include <cstdlib>
#include <cstring>

#include "shoutconnection.h"

namespace {

// The update waits this long at most for its connection: a server (or a
// firewall before it) that never takes the connection must not hold up
// the caller for the system's connect time-out of minutes.
constexpr int kConnectSeconds = 2;

int fail(shout_t* self, int code) {
    self->error = code;
    return code;
}

const char* orEmpty(const char* text) { return text ? text : ""; }

// "Authorization: Basic ...\r\n", or an empty text without a password.
char* authorizationLine(shout_t* self) {
    if (!self->password) return strdup("");
    const char* user = orEmpty(self->user);
    size_t plainLength = std::strlen(user) + 1 + std::strlen(self->password);
    char* plain = static_cast<char*>(std::malloc(plainLength + 1));
    if (!plain) return nullptr;
    std::strcpy(plain, user);
    std::strcat(plain, ":");
    std::strcat(plain, self->password);
    char* encoded = _shout_util_base64_encode(plain);
    _shout_util_free_secret(plain);
    if (!encoded) return nullptr;
    static const char kPrefix[] = "Authorization: Basic ";
    static const char kSuffix[] = "\r\n";
    char* line = static_cast<char*>(std::malloc(sizeof kPrefix + std::strlen(encoded) + sizeof kSuffix));
    if (line) {
        std::strcpy(line, kPrefix);
        std::strcat(line, encoded);
        std::strcat(line, kSuffix);
    }
    _shout_util_free_secret(encoded);
    return line;
}

int writeRequest(shout_t* self, sock_t sock, const char* query) {
    int sent = -1;
    switch (self->protocol) {
        case SHOUT_PROTOCOL_HTTP: {
            char* auth = authorizationLine(self);
            if (!auth) return SHOUTERR_MALLOC;
            sent = sock_write(sock, "GET /admin/metadata?mode=updinfo&mount=%s&%s HTTP/1.0\r\nUser-Agent: %s\r\n%s\r\n",
                              orEmpty(self->mount), query, orEmpty(self->agent), auth);
            _shout_util_free_secret(auth);
            break;
        }
        case SHOUT_PROTOCOL_ICY: {
            char* pass = _shout_util_url_encode(orEmpty(self->password));
            if (!pass) return SHOUTERR_MALLOC;
            sent = sock_write(sock, "GET /admin.cgi?mode=updinfo&pass=%s&%s HTTP/1.0\r\nUser-Agent: %s (Mozilla compatible)\r\n\r\n",
                              pass, query, orEmpty(self->agent));
            _shout_util_free_secret(pass);
            break;
        }
        case SHOUT_PROTOCOL_XAUDIOCAST: {
            char* pass = _shout_util_url_encode(orEmpty(self->password));
            if (!pass) return SHOUTERR_MALLOC;
            sent = sock_write(sock, "GET /admin.cgi?mode=updinfo&pass=%s&mount=%s&%s HTTP/1.0\r\nUser-Agent: %s\r\n\r\n",
                              pass, orEmpty(self->mount), query, orEmpty(self->agent));
            _shout_util_free_secret(pass);
            break;
        }
        default:
            return SHOUTERR_UNSUPPORTED;
    }
    return sent > 0 ? SHOUTERR_SUCCESS : SHOUTERR_SOCKET;
}

}  // namespace

shout_metadata_t* shout_metadata_new() {
    shout_metadata_t* metadata = static_cast<shout_metadata_t*>(std::calloc(1, sizeof(shout_metadata_t)));
    if (!metadata) return nullptr;
    metadata->dict = _shout_util_dict_new();
    if (!metadata->dict) {
        std::free(metadata);
        return nullptr;
    }
    return metadata;
}

void shout_metadata_free(shout_metadata_t* metadata) {
    if (!metadata) return;
    _shout_util_dict_free(metadata->dict);
    std::free(metadata);
}

int shout_metadata_add(shout_metadata_t* metadata, const char* key, const char* value) {
    if (!metadata) return SHOUTERR_INSANE;
    return _shout_util_dict_set(metadata->dict, key, value);
}

int shout_set_metadata(shout_t* self, shout_metadata_t* metadata) {
    if (!self) return SHOUTERR_INSANE;
    if (!metadata) return fail(self, SHOUTERR_INSANE);
    char* query = _shout_util_dict_urlencode(metadata->dict, '&');
    if (!query) return fail(self, SHOUTERR_MALLOC);
    sock_t sock = sock_connect_wto(self->host, self->port, kConnectSeconds);
    if (sock == SOCK_ERROR) {
        std::free(query);
        return fail(self, SHOUTERR_NOCONNECT);
    }
    int rc = writeRequest(self, sock, query);
    sock_close(sock);
    std::free(query);
    return fail(self, rc);
}
