// Received datagrams through the whole receive path: stored and parsed by
// ReceiveUDP, taken in sequence order, identified, decoded (or concealed)
// and handed to play-out by SendAudio. The first input byte picks the
// transport (plain RTP, SIP without negotiation, a non-RTP protocol) and
// whether the token filter is on; then come datagrams, each preceded by a
// 16-bit length. After every datagram the play-out side takes and
// releases what is ready, as the output device would.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "LibOption.h"
#include "StationProfile.h"
#include "liveudp.h"

namespace {

constexpr int kProtocols[] = {32, 34, 0};
constexpr int kChoices = 3;

struct Receiver {
    initlive record{};
    StationProfile station{};
    std::unique_ptr<liveudp> rx;
    Receiver(int protocol, bool filter) {
        record.protocol = protocol;
        record.outputRate = 48000;
        record.outputDeviceChannels = 2;
        record.jitterBuffer = 20 | (40 << 16);
        record.decodeAheadMs = 20;
        record.station = &station;
        record.webcode = "fuzz key";
        station.filterOnPassword = filter ? 1 : 0;
        rx = std::make_unique<liveudp>(&record);
    }
};

Receiver& receiverFor(uint8_t selector) {
    static Receiver* receivers[2 * kChoices] = {};
    const int index = selector % (2 * kChoices);
    if (!receivers[index]) receivers[index] = new Receiver(kProtocols[index % kChoices], index >= kChoices);
    return *receivers[index];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Receiver& r = receiverFor(data[0]);
    r.rx->ReInitPayload();
    r.rx->setOption(OPTION_JITTER_BUFFER, (data[0] & 0x80) ? 60 : 20);
    size_t at = 1;
    WavBuf* out[WAVBUF_POOL_SIZE];
    while (at + 2 <= size) {
        size_t length = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        if (length > size - at) length = size - at;
        // A copy the size of the datagram, so a read beyond it is caught.
        std::unique_ptr<uint8_t[]> datagram(new uint8_t[length ? length : 1]);
        for (size_t i = 0; i < length; ++i) datagram[i] = data[at + i];
        r.rx->ReceiveUDP(datagram.get(), static_cast<int>(length));
        at += length;
        const int n = r.rx->SendAudio(out, WAVBUF_POOL_SIZE);
        for (int i = 0; i < n; ++i) WavBufSetReady(out[i], 0);
    }
    return 0;
}
