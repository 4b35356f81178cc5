// Feeds arbitrary bytes to a listening SIP agent as a UDP datagram, then
// polls the agent until its events are handled: INVITEs with their SDP,
// MESSAGE bodies, SUBSCRIBE and NOTIFY from the network.
#include <cstddef>
#include <cstdint>

#include "CodecId.h"
#include "SipDispatch.h"
#include "SipStack.h"
#include "station/StationProtocol.h"
#include "ZEZOZ.h"

using namespace sipstack;

namespace {

struct Agent {
    Agent() {
        record.protocol = PROTOCOL_SIP;
        record.codec = CODEC_G722;
        record.bitrate = 64000;
        record.networkRate = 16000;
        record.channels = 1;
        record.pack = 11;
        record.returnCodec = -1;
        record.server = "studio@127.0.0.1:9";
        record.sipServer = sipServer;
        record.localIPv4 = "127.0.0.1";
        record.codecConfigText = config;
        record.localCall.stream[0].port = 5004;
        agent = new ZEZOZ(&record);
        const char* names[] = {"watched@127.0.0.1:9", nullptr};
        agent->SetSubscriptionNames(names, 2);
        agent->Register();
    }
    initlive record{};
    char sipServer[SIP_SHORT_TEXT] = {};
    char config[CODEC_CONFIG_TEXT] = {};
    ZEZOZ* agent = nullptr;
};

Agent& agent() {
    static Agent a;
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZEZOZ& a = *agent().agent;
    SipStack* s = stackOf(a.context);
    if (s == nullptr) return 0;
    Endpoint from;
    endpointFromNumeric("127.0.0.1", 9, kProtoUdp, from);  // the discard port takes our answers
    {
        SipLockGuard guard(s->lock);
        onMessage(*s, reinterpret_cast<const char*>(data), size, from);
    }
    char name[64], text[64], user[64];
    while (a.GetStatus(name, sizeof name, text, sizeof text, user, sizeof user) != -1) {
    }
    // A call the input set up goes again, so the next input finds the agent free.
    if (a.transactionId >= 0) a.CallDecline();
    a.callActive = false;
    return 0;
}
