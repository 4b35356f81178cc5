// The remote SDP of a dialog (the peer's offer while it waits for its
// answer) and its audio description. Bodies come from the
// network and go through libosip2's SDP parser; the caller frees the result.
#include <strings.h>

#include "SipStack.h"

using namespace sipstack;

namespace {
// libosip2's SDP parser reads a byte past the end of a body whose last line
// (an m= line without formats) ends in a lone CR or LF; spare NUL bytes keep
// that read inside the buffer.
constexpr size_t kParserSpareBytes = 8;
}  // namespace

extern "C" {

sdp_message_t* eXosip_get_remote_sdp(struct eXosip_t* ctx, int did) {
    SipStack* s = stackOf(ctx);
    if (s == nullptr) return nullptr;
    std::string body;
    {
        SipLockGuard guard(s->lock);
        Dialog* d = s->callDialog(did);
        if (d == nullptr) return nullptr;
        // An offer of the peer's that waits for its answer is what the
        // application reads to answer it; once settled, the session's.
        body = d->offerTid != 0 ? d->offeredSdp : d->remoteSdp;
    }
    if (body.empty()) return nullptr;
    body.append(kParserSpareBytes, '\0');  // the parser stops at the first
    sdp_message_t* sdp = nullptr;
    if (sdp_message_init(&sdp) != 0) return nullptr;
    if (sdp_message_parse(sdp, body.c_str()) != 0) {
        sdp_message_free(sdp);
        return nullptr;
    }
    return sdp;
}

sdp_media_t* eXosip_get_audio_media(sdp_message_t* sdp) {
    if (sdp == nullptr) return nullptr;
    for (int i = 0; !osip_list_eol(&sdp->m_medias, i); ++i) {
        auto* m = static_cast<sdp_media_t*>(osip_list_get(&sdp->m_medias, i));
        if (m != nullptr && m->m_media != nullptr && strcasecmp(m->m_media, "audio") == 0) return m;
    }
    return nullptr;
}

sdp_connection_t* eXosip_get_audio_connection(sdp_message_t* sdp) {
    if (sdp == nullptr) return nullptr;
    sdp_media_t* audio = eXosip_get_audio_media(sdp);
    if (audio != nullptr) {
        auto* c = static_cast<sdp_connection_t*>(osip_list_get(&audio->c_connections, 0));
        if (c != nullptr && c->c_addr != nullptr) return c;
    }
    return sdp->c_connection != nullptr && sdp->c_connection->c_addr != nullptr ? sdp->c_connection : nullptr;
}

}  // extern "C"
