// The SIP agent's reading of a peer's SDP and the codec negotiation: any
// bytes as an offer and as an answer, then the SDP answer written back (also
// as the answer to a re-INVITE); and the same bytes as a station's own SDP
// lines and as the SDP a re-INVITE's answer is written from.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#include "CodecId.h"
#include "SdpAttributeParse.h"
#include "SdpDirection.h"
#include "SdpParse.h"
#include "SdpStationLines.h"
#include "station/StationProtocol.h"
#include "ZEZOZ.h"
#include "eXosip2.h"

namespace {

struct Agent {
    Agent() {
        parser_init();
        rec.server = "studio@192.0.2.10";
        rec.user = "alice";
        rec.userAgent = "Vexa/1.0";
        rec.localIPv4 = "192.0.2.1";
        rec.codecConfigText = config;
        rec.pack = 11;
        agent = new ZEZOZ(&rec);
    }
    void reset() {
        rec.codec = CODEC_OPUS_AUDIO;
        rec.bitrate = 64000;
        rec.networkRate = 48000;
        rec.channels = 2;
        rec.blockFrames = 960;
        rec.jitterBuffer = 100;
        rec.returnCodec = -1;
        rec.localCall = sipcall{};
        rec.localCall.stream[0].port = 5004;
        rec.localCall.stream[1].port = 5008;
        rec.protocol = PROTOCOL_SC_SIP;
        rec.sdpAttributes = nullptr;
        agent->localStreams = rec.localCall;
        agent->negotiatedCall = sipcall{};
        agent->negotiatedCall.stream[0].port = 7000;
        agent->negotiatedCall.stream[1].port = 7002;
        agent->clearmodeOption = 0;
        agent->codecMode = 2;
    }
    initlive rec{};
    char config[CODEC_CONFIG_TEXT] = {};
    ZEZOZ* agent;
};

void negotiate(Agent& a, sdp_message_t* sdp, bool modes) {
    sdp_media_t* audio = eXosip_get_audio_media(sdp);
    a.agent->SetForeignPeer(sdp_message_s_name_get(sdp));
    const int direction = a.agent->ReadPeerOffer(sdp, audio);
    if (modes) a.agent->clearmodeOption = 1;
    a.agent->ChooseOfferedMedia(direction);
    char body[SIP_LONG_TEXT];
    a.agent->GetSDP(body, false);
    a.agent->ReadPeerAnswer(sdp, audio);
    a.agent->ChooseAnsweredMedia();
    a.agent->GetSDP(body, true);
    const sdp_connection_t* connection = eXosip_get_audio_connection(sdp);
    const OfferedAudio offered = ReadOfferedAudio(sdp, audio, connection ? connection->c_addr : nullptr);
    const std::vector<int> formats = SdpMediaFormats(audio);
    SdpAnswerBody(body, SdpMirroredDirection(SdpPeerDirection(offered)), offered.removed, &formats);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Agent a;
    const std::string text(reinterpret_cast<const char*>(data), size);
    a.reset();

    if (sdp_message_t* sdp = SdpParseText(text.c_str())) {
        negotiate(a, sdp, size % 2 == 1);
        sdp_message_free(sdp);
    }

    // The same text as attribute values and as station lines.
    RtpmapValue rtpmap;
    ParseRtpmap(text.c_str(), &rtpmap);
    JitterDefinition jitter;
    ParseJitterDefinition(text.c_str(), &jitter);
    int dummy = 0;
    a.agent->ReadSdpAttribute("fmtp", text.c_str(), PEER_SDP_OFFER, &dummy);
    a.agent->ReadSdpAttribute("ebuacip", text.c_str(), PEER_SDP_OFFER, &dummy);
    a.rec.sdpAttributes = text.c_str();
    char body[SIP_LONG_TEXT];
    a.agent->GetSDP(body, true);
    a.rec.sdpAttributes = nullptr;
    // Any text as the SDP an answer is written from, kept to a few formats.
    const std::vector<int> formats = {static_cast<int>(size % 128), 8, 0};
    SdpWithOriginVersion(SdpAnswerBody(text, static_cast<int>(size % 4), size % 3 == 0, size % 5 == 0 ? &formats : nullptr),
                         SdpOriginVersion(text) + 1);
    return 0;
}
