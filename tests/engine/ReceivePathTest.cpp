// The receive path's reception: datagram results, the packet store's
// order, the header extensions, the SSRC and stream-token filters, the
// receive status and the stream identification tables.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "CodecId.h"
#include "LibOption.h"
#include "PacketSlots.h"
#include "RtpDatagram.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "StreamFormat.h"
#include "StreamToken.h"
#include "ZEZOZ.h"
#include "liveudp.h"

using rtptest::Build;
using rtptest::Extension;
using rtptest::Rtp;

namespace {

struct Receiver {
    initlive record{};
    StationProfile station{};
    std::unique_ptr<liveudp> rx;
    explicit Receiver(int protocol = PROTOCOL_RTP, bool withStation = false) {
        record.protocol = protocol;
        record.outputRate = 48000;
        record.outputDeviceChannels = 2;
        record.jitterBuffer = 100;
        record.decodeAheadMs = 20;
        if (withStation) record.station = &station;
        rx = std::make_unique<liveudp>(&record);
    }
    void restart() { rx = std::make_unique<liveudp>(&record); }
    int send(const Rtp& p) {
        std::vector<uint8_t> d = Build(p);
        return rx->ReceiveUDP(d.data(), static_cast<int>(d.size()));
    }
    int occupied() const { return rx->packetSlots().Occupied(); }
    int status() const { return record.receiveStatus & 7; }
};

// A packet of an unknown payload type: stored, never decoded while fewer
// than three packets wait.
Rtp unknown(uint16_t seq) {
    Rtp p;
    p.seq = seq;
    p.payloadType = 96;
    p.payload = {1, 2, 3, 4};
    return p;
}

}  // namespace

TEST(ReceiveUDP, ResultTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        int result;
        int occupiedAfter;  // with one packet stored before
        bool malformed;     // counted as malformed
    };
    std::vector<uint8_t> headerOnly = Build(Rtp{});
    std::vector<uint8_t> badVersion = Build(Rtp{});
    badVersion[0] = 0x40;
    std::vector<uint8_t> tooLong(16384, 0);
    tooLong[0] = 0x80;
    std::vector<uint8_t> csrcBeyond = Build(Rtp{});
    csrcBeyond[0] |= 15;  // 60 CSRC bytes announced, none there
    csrcBeyond.resize(20);
    Rtp ext;
    ext.extension = Extension('L', 'S', {0, 1, 0, 2});
    std::vector<uint8_t> extensionBeyond = Build(ext);
    extensionBeyond[15] = 100;  // 400 bytes of extension announced
    std::vector<uint8_t> extensionHeaderCut = Build(Rtp{});
    extensionHeaderCut[0] |= 0x10;
    extensionHeaderCut.push_back('L');
    extensionHeaderCut.push_back('S');
    std::vector<uint8_t> paddingBeyond = Build(unknown(9));
    paddingBeyond[0] |= 0x20;
    paddingBeyond.back() = 200;
    std::vector<uint8_t> extensionOnly = Build(ext);
    // A datagram that fails the checks is dropped: the stored packet stays.
    // A header without payload has nothing to play and takes no slot.
    const std::vector<Case> cases = {
        {"11 bytes", std::vector<uint8_t>(11, 0x80), UDP_RESULT_SHORT, 1, false},
        {"header only: nothing to play", headerOnly, UDP_RESULT_BAD, 1, false},
        {"header and extension only", extensionOnly, UDP_RESULT_BAD, 1, false},
        {"bad version", badVersion, UDP_RESULT_BAD, 1, true},
        {"over 16383 bytes", tooLong, UDP_RESULT_TOO_LONG, 1, true},
        {"CSRC list beyond the datagram", csrcBeyond, UDP_RESULT_TRUNCATED, 1, true},
        {"extension beyond the datagram", extensionBeyond, UDP_RESULT_TRUNCATED, 1, true},
        {"extension header cut", extensionHeaderCut, UDP_RESULT_TRUNCATED, 1, true},
        {"padding beyond the datagram", paddingBeyond, UDP_RESULT_TRUNCATED, 1, true},
        {"a good packet", Build(unknown(5)), UDP_RESULT_STORED, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver r;
        ASSERT_EQ(r.send(unknown(1)), UDP_RESULT_STORED);
        std::vector<uint8_t> d = c.datagram;
        EXPECT_EQ(r.rx->ReceiveUDP(d.data(), static_cast<int>(d.size())), c.result);
        EXPECT_EQ(r.occupied(), c.occupiedAfter);
        EXPECT_EQ(r.rx->malformedCount(), c.malformed ? 1 : 0);
    }
}

// Headers without payload, of another SSRC and numbered ahead of the
// running stream (a forger's, or a blind flood's): none takes a slot, so
// each packet of the stream that follows is kept under its own number.
TEST(ReceiveUDP, AHeaderWithoutPayloadNeverTakesTheStreamsNumber) {
    for (int protocol : {PROTOCOL_RTP, PROTOCOL_MULTICAST_RECEIVER}) {
        SCOPED_TRACE(protocol);
        Receiver r(protocol);
        for (uint16_t seq = 1; seq <= 2; ++seq) ASSERT_EQ(r.send(unknown(seq)), UDP_RESULT_STORED);
        const int32_t ssrc = r.record.expectedSsrc;
        for (uint16_t seq = 3; seq <= 40; ++seq) {
            Rtp header;
            header.seq = static_cast<uint16_t>(seq + 3);
            header.payloadType = 96;
            header.ssrcWord = 0x99999999;
            ASSERT_EQ(r.send(header), UDP_RESULT_BAD);
            EXPECT_EQ(r.send(unknown(seq)), UDP_RESULT_STORED) << "packet " << seq << " is no copy";
        }
        EXPECT_EQ(r.record.expectedSsrc, ssrc);
        EXPECT_EQ(r.rx->malformedCount(), 0);
    }
}

// With every slot taken by the running stream, a stream of malformed
// datagrams pushes out no packet and changes nothing the stream relies on.
TEST(ReceiveUDP, MalformedDatagramsNeverTouchAFullStore) {
    Receiver r;
    // Play has started and nobody takes packets: they pile up.
    for (int k = 0; k < RECEIVE_SLOTS + 20; ++k) {
        Rtp p;
        p.seq = static_cast<uint16_t>(100 + k);
        p.payload = rtptest::L16Ramp(k % 100, 480);
        ASSERT_EQ(r.send(p), UDP_RESULT_STORED);
    }
    ASSERT_EQ(r.occupied(), RECEIVE_SLOTS);
    const int32_t ssrc = r.record.expectedSsrc;
    const PacketSlots& slots = r.rx->packetSlots();
    const int32_t oldest = slots[slots.Oldest()].state;
    std::vector<uint8_t> badVersion = Build(unknown(1));
    badVersion[0] = 0x40;
    Rtp lying = unknown(2);
    lying.csrcCount = 15;
    lying.ssrcWord = 0x99999999;
    std::vector<uint8_t> truncated = Build(lying);
    for (int k = 0; k < 40; ++k) {
        std::vector<uint8_t>& d = k % 2 ? badVersion : truncated;
        r.rx->ReceiveUDP(d.data(), static_cast<int>(d.size()));
    }
    EXPECT_EQ(r.occupied(), RECEIVE_SLOTS);
    EXPECT_EQ(r.rx->malformedCount(), 40);
    EXPECT_EQ(r.record.expectedSsrc, ssrc);
    EXPECT_EQ(slots[slots.Oldest()].state, oldest) << "the oldest packet is still there";
}

namespace {

// G.711 u-law packets of a call: payload type 0, 20 ms.
Rtp pcmu(uint16_t seq, uint32_t ssrcWord = 0x01020304) {
    Rtp p;
    p.seq = seq;
    p.timestamp = seq * 160u;
    p.payloadType = 0;
    p.ssrcWord = ssrcWord;
    p.payload.assign(160, 0xFF);
    return p;
}

}  // namespace

// A call negotiated in PCMU takes PCMU and the stop datagram; a datagram of
// any other payload type is counted and dropped, whatever its SSRC, and
// never reaches the decoder. Before a call names a type nothing passes.
TEST(ReceiveUDP, CallDropsPayloadTypesItDidNotNegotiate) {
    Receiver r(34);
    ZEZOZ agent(&r.record);
    r.rx->setSipAgent(&agent);
    EXPECT_EQ(r.send(pcmu(1)), UDP_RESULT_FOREIGN_PAYLOAD) << "no payload type negotiated yet";
    agent.localMedia.payloadType = 0;
    std::strcpy(agent.localMedia.encodingName, "PCMU");
    agent.receivedFormats.replace(&agent.localMedia, 1);
    for (uint16_t k = 1; k <= 6; ++k) ASSERT_EQ(r.send(pcmu(k)), UDP_RESULT_STORED);
    ASSERT_EQ(r.rx->streamCodec(), CODEC_G711_U);
    const int stored = r.occupied();
    struct Foreign {
        int payloadType;
        uint32_t ssrcWord;
    };
    const Foreign foreign[] = {{10, 0x01020304}, {10, 0x0BADF00D}, {8, 0x01020304}, {11, 0x0BADF00D},
                               {96, 0x0BADF00D}, {127, 0x01020304}, {22, 0x0BADF00D}};
    uint16_t seq = 7;
    for (const Foreign& f : foreign) {
        SCOPED_TRACE(f.payloadType);
        Rtp p = pcmu(seq++, f.ssrcWord);
        p.payloadType = f.payloadType;
        EXPECT_EQ(r.send(p), UDP_RESULT_FOREIGN_PAYLOAD);
        EXPECT_EQ(r.occupied(), stored);
    }
    EXPECT_EQ(r.rx->foreignPayloadCount(), 1 + static_cast<long long>(std::size(foreign)));
    EXPECT_EQ(r.record.expectedSsrc, static_cast<int32_t>(0x01020304));
    // The stop datagram: payload type 0 without payload, nothing to keep.
    Rtp stop = pcmu(seq++);
    stop.payload.clear();
    EXPECT_EQ(r.send(stop), UDP_RESULT_BAD);
    EXPECT_EQ(r.occupied(), stored);
    EXPECT_EQ(r.rx->foreignPayloadCount(), 1 + static_cast<long long>(std::size(foreign)));
    for (int k = 0; k < 5; ++k) EXPECT_EQ(r.send(pcmu(seq++)), UDP_RESULT_STORED);
    EXPECT_EQ(r.rx->streamCodec(), CODEC_G711_U);
    EXPECT_EQ(r.rx->openDecoder(), CODEC_G711_U);
    // A peer whose answer gave the payload another number sends with it:
    // it counts too. A type the peer only offered does not.
    agent.remoteMedia.payloadType = 98;
    Rtp offered = pcmu(seq++);
    offered.payloadType = 98;
    EXPECT_EQ(r.send(offered), UDP_RESULT_FOREIGN_PAYLOAD);
    sipmedia answeredFormats[2] = {agent.localMedia, agent.localMedia};
    answeredFormats[1].payloadType = 97;
    agent.receivedFormats.replace(answeredFormats, 2);
    Rtp answered = pcmu(seq++);
    answered.payloadType = 97;
    EXPECT_EQ(r.send(answered), UDP_RESULT_STORED);
    // A description still learning its type takes the first one.
    agent.localMedia.payloadType = RECEIVE_LEARN_PAYLOAD_TYPE;
    Rtp learnt = pcmu(seq++);
    learnt.payloadType = 99;
    EXPECT_EQ(r.send(learnt), UDP_RESULT_STORED);
    r.rx->setSipAgent(nullptr);
}

// An answer within the call moves it from G.722 to PCMA: the peer's G.722
// packets still on their way (it sends G.722 until the answer reaches it)
// are taken until its first PCMA packet; a G.722 packet after that is a
// stray and dropped. A set replaced whole (a new call's) keeps nothing of
// the one before.
TEST(ReceiveUDP, ACallMovedToAnotherFormatTakesTheOldOneUntilTheNewComes) {
    Receiver r(34);
    ZEZOZ agent(&r.record);
    r.rx->setSipAgent(&agent);
    sipmedia g722{};
    g722.payloadType = 9;
    std::strcpy(g722.encodingName, "G722");
    sipmedia pcma{};
    pcma.payloadType = 8;
    std::strcpy(pcma.encodingName, "PCMA");
    agent.receivedFormats.replace(&g722, 1);
    uint16_t seq = 1;
    const auto packet = [&](int payloadType) {
        Rtp p = pcmu(seq++);
        p.payloadType = payloadType;
        return r.send(p);
    };
    for (int k = 0; k < 3; ++k) ASSERT_EQ(packet(9), UDP_RESULT_STORED);
    const ReceivedFormats::Snapshot before = agent.receivedFormats.snapshot();
    agent.receivedFormats.replace(&pcma, 1);
    agent.receivedFormats.keepLeaving(before);
    EXPECT_EQ(packet(9), UDP_RESULT_STORED) << "G.722 on its way";
    EXPECT_EQ(packet(9), UDP_RESULT_STORED) << "G.722 on its way";
    EXPECT_EQ(packet(8), UDP_RESULT_STORED) << "the first PCMA";
    EXPECT_EQ(packet(9), UDP_RESULT_FOREIGN_PAYLOAD) << "G.722 after PCMA came";
    EXPECT_EQ(packet(8), UDP_RESULT_STORED);
    agent.receivedFormats.replace(&g722, 1);
    EXPECT_EQ(packet(8), UDP_RESULT_FOREIGN_PAYLOAD) << "a set replaced whole";
    r.rx->setSipAgent(nullptr);
}

TEST(ReceiveUDP, DuplicatesAreDroppedAndCounted) {
    Receiver r;
    EXPECT_EQ(r.send(unknown(7)), UDP_RESULT_STORED);
    EXPECT_EQ(r.send(unknown(7)), UDP_RESULT_STORED);
    EXPECT_EQ(r.occupied(), 1);
}

TEST(ReceiveUDP, SsrcFilterRefusesOtherSenders) {
    Receiver r;
    ASSERT_EQ(r.send(unknown(1)), UDP_RESULT_STORED);
    EXPECT_EQ(r.record.expectedSsrc, static_cast<int32_t>(Rtp{}.ssrcWord));
    r.rx->setOption(OPTION_SSRC_FILTER, 1);
    Rtp other = unknown(2);
    other.ssrcWord = 0x01020304;
    EXPECT_EQ(r.send(other), UDP_RESULT_FILTERED);
    EXPECT_EQ(r.occupied(), 1);
    EXPECT_EQ(r.send(unknown(2)), UDP_RESULT_STORED);
    EXPECT_EQ(r.occupied(), 2);
}

// On the SIP transports a new SSRC means the sender was replaced: the
// buffer is emptied once and the new stream taken.
TEST(ReceiveUDP, SipSenderReplacedEmptiesTheBufferOnce) {
    Receiver r(34);
    ASSERT_EQ(r.send(unknown(1)), UDP_RESULT_STORED);
    ASSERT_EQ(r.send(unknown(2)), UDP_RESULT_STORED);
    Rtp replaced = unknown(500);
    replaced.ssrcWord = 0x0A0B0C0D;
    EXPECT_EQ(r.send(replaced), UDP_RESULT_STORED);
    EXPECT_EQ(r.occupied(), 0);
    EXPECT_EQ(r.record.expectedSsrc, 0x0A0B0C0D);
    replaced.seq = 501;
    EXPECT_EQ(r.send(replaced), UDP_RESULT_STORED);
    EXPECT_EQ(r.occupied(), 1);

    Receiver rtp(32);
    ASSERT_EQ(rtp.send(unknown(1)), UDP_RESULT_STORED);
    replaced.seq = 2;
    EXPECT_EQ(rtp.send(replaced), UDP_RESULT_STORED);
    EXPECT_EQ(rtp.occupied(), 2);
}

TEST(ReceiveUDP, ExtensionsReportThePeer) {
    Receiver r;
    Rtp p = unknown(1);
    p.extension = Extension('L', 'S', {0x01, 0x02, 0x00, 0xFA});
    ASSERT_EQ(r.send(p), UDP_RESULT_STORED);
    EXPECT_EQ(r.rx->statistics().peerLost, 0x0102);
    EXPECT_EQ(r.rx->statistics().peerJitter, 250);

    p.seq = 2;
    p.extension = Extension('R', 'X', {9, 9, 9, 9, 0, 7, 0, 8});
    ASSERT_EQ(r.send(p), UDP_RESULT_STORED);
    EXPECT_EQ(r.rx->statistics().peerLost, 7);
    EXPECT_EQ(r.rx->statistics().peerJitter, 8);

    p.seq = 3;
    p.extension = Extension('L', 'F', {0x04, 0, 0, 0x30, 1, 2, 3, 4});
    ASSERT_EQ(r.send(p), UDP_RESULT_STORED);
    const uint8_t flags[8] = {0x04, 0, 0, 0x30, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(r.record.receivedRemoteFlags, flags, 8), 0);

    // An "LF" of one word copies its four bytes only.
    p.seq = 4;
    p.extension = Extension('L', 'F', {0x08, 0, 0, 0});
    p.extension[3] = 1;
    ASSERT_EQ(r.send(p), UDP_RESULT_STORED);
    EXPECT_EQ(r.record.receivedRemoteFlags[0], 0x08);
    EXPECT_EQ(r.record.receivedRemoteFlags[4], 1);  // beyond the extension: kept

    p.seq = 5;
    p.extension = Extension('L', 'R', {0, 0, 0, 0x5A});
    ASSERT_EQ(r.send(p), UDP_RESULT_STORED);
    EXPECT_EQ(r.rx->statistics().peerByte, 0x5A);
    p.seq = 6;
    p.extension = Extension('S', 'E', {0x33});
    ASSERT_EQ(r.send(p), UDP_RESULT_STORED);
    EXPECT_EQ(r.rx->statistics().peerByte, 0x33);
}

// With the station's "Filter on Password", a packet passes only with a
// token made with the same key (the web code), or without a token from
// the sender a valid token last named.
TEST(ReceiveUDP, FilterOnPasswordChecksTheToken) {
    Receiver r(32, true);
    r.station.filterOnPassword = 1;
    r.record.webcode = "event key";
    r.restart();

    auto tokenExtension = [](const char* key, const Rtp& p) {
        cryptXOR scrambler;
        KeyStreamTokenScrambler(scrambler, key);
        uint8_t token[STREAM_TOKEN_SHORT] = {};
        EXPECT_EQ(BuildStreamToken(scrambler, p.ssrcWord, p.timestamp, nullptr, token, sizeof token), STREAM_TOKEN_SHORT);
        return Extension('E', 'K', std::vector<uint8_t>(token, token + STREAM_TOKEN_SHORT));
    };
    Rtp p = unknown(1);
    p.timestamp = 4800;
    EXPECT_EQ(r.send(p), UDP_RESULT_FILTERED) << "no token seen yet";
    p.extension = tokenExtension("other key", p);
    EXPECT_EQ(r.send(p), UDP_RESULT_FILTERED);
    EXPECT_EQ(r.occupied(), 0);
    p.extension = tokenExtension("event key", p);
    EXPECT_EQ(r.send(p), UDP_RESULT_STORED);
    // A token of another packet's timestamp does not pass.
    Rtp replayed = unknown(2);
    replayed.timestamp = 9600;
    replayed.extension = p.extension;
    EXPECT_EQ(r.send(replayed), UDP_RESULT_FILTERED);
    EXPECT_EQ(r.occupied(), 1) << "a refused token leaves the buffer alone";
    Rtp plain = unknown(3);
    EXPECT_EQ(r.send(plain), UDP_RESULT_STORED);
    plain.seq = 4;
    plain.ssrcWord = 0x99999999;
    EXPECT_EQ(r.send(plain), UDP_RESULT_FILTERED);

    Receiver open(32, true);
    EXPECT_EQ(open.send(plain), UDP_RESULT_STORED);
}

TEST(PacketSlots, SequenceOrderWithinHalfRange) {
    struct Case {
        int32_t candidate, best;
        bool older;
    };
    for (const Case& c : {Case{65531, 4, true}, Case{4, 65531, false}, Case{2, 3, true}, Case{3, 2, false},
                          Case{5, 5, false}, Case{1, 32769, false}, Case{32769, 1, false}, Case{32770, 1, true}, Case{1, 32770, false}}) {
        SCOPED_TRACE(testing::Message() << c.candidate << " vs " << c.best);
        EXPECT_EQ(PacketSlots::IsOlder(c.candidate, c.best), c.older);
    }
}

TEST(PacketSlots, FullStoreReplacesTheOldestPacket) {
    auto slots = std::make_unique<PacketSlots>();
    PacketSlots& s = *slots;
    // Slots hold sequence numbers 65530 .. 65535, 0 .. 505 (states + 1).
    for (int i = 0; i < RECEIVE_SLOTS; ++i) s[i].state = ((65530 + i) & 0xFFFF) + 1;
    std::swap(s[0].state, s[300].state);
    EXPECT_EQ(s.Oldest(), 300);
    EXPECT_EQ(s.ChooseForStore(), 300);
    s[17].state = SLOT_DUMMY;
    EXPECT_EQ(s.ChooseForStore(), 17) << "a dummy goes before any packet";
    s[400].state = SLOT_FREE;
    EXPECT_EQ(s.ChooseForStore(), 400) << "a free slot goes first";
    EXPECT_EQ(s.Occupied(), RECEIVE_SLOTS - 1);
    s.Reset();
    EXPECT_EQ(s.InsertDummies(3), 3);
    EXPECT_EQ(s.FirstDummy(), 0);
    EXPECT_EQ(s.Oldest(), -1);
}

TEST(ReceiveStatus, LatchAndHold) {
    Receiver r;
    r.rx->SetError(RECEIVE_NO_AUDIO);
    r.rx->SetError(RECEIVE_RESET);
    EXPECT_EQ(r.status(), RECEIVE_NO_AUDIO) << "no audio holds against a reset";
    r.rx->SetError(RECEIVE_BUFFERING);
    r.rx->SetError(RECEIVE_FLOWING);
    EXPECT_EQ(r.status(), RECEIVE_BUFFERING) << "held for 500 ms";
    r.rx->SetError(RECEIVE_DECODE_GAP);
    EXPECT_EQ(r.status(), RECEIVE_DECODE_GAP);
    std::this_thread::sleep_for(std::chrono::milliseconds(650));
    r.rx->SetError(RECEIVE_DECODE_GAP);
    EXPECT_EQ(r.status(), RECEIVE_LONG_GAP) << "gaps for more than 500 ms";
    std::this_thread::sleep_for(std::chrono::milliseconds(650));
    r.rx->SetError(RECEIVE_FLOWING);
    EXPECT_EQ(r.status(), RECEIVE_FLOWING);
    // The other bits of the word are left alone.
    r.record.receiveStatus |= 0x100;
    r.rx->SetError(RECEIVE_RESET);
    EXPECT_EQ(r.record.receiveStatus, 0x101);
}

TEST(StreamIdentification, PayloadTypeTwentyTwoHeader) {
    struct Case {
        uint8_t header;
        int codec, channels, rate, bits;
    };
    for (const Case& c : {Case{0x49, CODEC_VUZU24, 2, 48000, 24}, Case{0x02, CODEC_VUZU_SPEECH, 1, 9600, 16},
                          Case{0xC9, CODEC_L16, 2, 48000, 16}, Case{0xC4, CODEC_L16_SURR, 6, 44100, 16},
                          Case{0x89, CODEC_L24, 2, 48000, 24}, Case{0x09, CODEC_VUZU, 2, 48000, 16},
                          Case{0x98, CODEC_L24, 1, 96000, 24}, Case{0x56, CODEC_VUZU24_SURR, 8, 88200, 24}}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.header));
        StreamFormat f;
        ASSERT_TRUE(IdentifyOwnPayloadHeader(c.header, f));
        EXPECT_EQ(f.codec, c.codec);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.rate, c.rate);
        EXPECT_EQ(f.sampleBits, c.bits);
    }
}

TEST(StreamIdentification, FrameHeaders) {
    struct Case {
        const char* name;
        std::vector<uint8_t> header;
        int codec, channels, rate, kbps, frameBytes;
    };
    const std::vector<Case> cases = {
        {"MPEG-1 Layer II 48 kHz 256 kbit/s joint stereo", {0xFF, 0xFD, 0xC4, 0x40}, CODEC_MP2, 2, 48000, 256, 768},
        {"MPEG-1 Layer II dual channel", {0xFF, 0xFD, 0xC4, 0x80}, CODEC_MP2_DUAL_MONO, 2, 48000, 256, 768},
        {"MPEG-1 Layer II single channel 44.1 kHz", {0xFF, 0xFD, 0x80, 0xC0}, CODEC_MP2, 1, 44100, 128, 417},
        {"MPEG-2 Layer II 24 kHz", {0xFF, 0xF5, 0x84, 0x00}, CODEC_MP2, 2, 24000, 64, 384},
        {"MPEG-1 Layer III", {0xFF, 0xFB, 0x90, 0x00}, CODEC_MP2, 2, 44100, 128, 417},
        {"reserved rate", {0xFF, 0xFD, 0xCC, 0x40}, -1, 0, 0, 0, 0},
        {"free bitrate", {0xFF, 0xFD, 0x04, 0x40}, -1, 0, 0, 0, 0},
        {"MPEG-1 Layer I is not taken", {0xFF, 0xFF, 0x94, 0x40}, -1, 0, 0, 0, 0},
        {"ADTS 24 kHz: HE-AAC at 48 kHz", {0xFF, 0xF1, 0x58, 0x80}, CODEC_AAC_HE, 2, 48000, 64, 0},
        {"ADTS 48 kHz: AAC-LC", {0xFF, 0xF1, 0x4C, 0x80}, CODEC_AAC_LC, 2, 48000, 64, 0},
        {"ADTS channel configuration 7: eight channels", {0xFF, 0xF1, 0x4D, 0xC0}, CODEC_AAC_LC, 8, 48000, 64, 0},
        {"LOAS", {0x56, 0xE2, 0x10, 0x00}, CODEC_AAC_LD, 1, 48000, 64, 0},
        {"nothing", {0x12, 0x34, 0x56, 0x78}, -1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamFormat f;
        const bool found = IdentifyFrameHeader(c.header.data(), static_cast<int>(c.header.size()), f);
        EXPECT_EQ(found, c.codec >= 0);
        EXPECT_EQ(f.codec, c.codec);
        if (c.codec < 0) continue;
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.rate, c.rate);
        EXPECT_EQ(f.bitrateKbps, c.kbps);
        if (c.frameBytes) {
            EXPECT_EQ(f.mpegFrameBytes, c.frameBytes);
        }
    }
}

TEST(StreamIdentification, StaticPayloadTypes) {
    struct Case {
        int pt, codec, channels, rate;
    };
    for (const Case& c : {Case{0, CODEC_G711_U, 1, 8000}, Case{8, CODEC_G711_A, 1, 8000}, Case{9, CODEC_G722, 1, 16000},
                          Case{10, CODEC_L16, 2, 44100}, Case{11, CODEC_L16, 1, 44100}}) {
        StreamFormat f;
        ASSERT_TRUE(IdentifyStaticPayloadType(c.pt, f)) << c.pt;
        EXPECT_EQ(f.codec, c.codec);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.rate, c.rate);
    }
    StreamFormat f;
    EXPECT_FALSE(IdentifyStaticPayloadType(3, f));
}

TEST(StreamIdentification, FrameLengthsFollowEachHeader) {
    // 44.1 kHz Layer II at 128 kbit/s: 417 bytes, 418 with the padding slot.
    const uint8_t plain[4] = {0xFF, 0xFD, 0x80, 0x00};
    const uint8_t padded[4] = {0xFF, 0xFD, 0x82, 0x00};
    EXPECT_EQ(AudioFrameLengthAt(plain, 4), 417);
    EXPECT_EQ(AudioFrameLengthAt(padded, 4), 418);
    const uint8_t adts[7] = {0xFF, 0xF1, 0x4C, 0x80, 0x2E, 0x7F, 0xFC};  // 371 bytes
    EXPECT_EQ(AudioFrameLengthAt(adts, 7), 371);
    EXPECT_EQ(AudioFrameLengthAt(adts, 5), 0) << "more bytes needed";
    const uint8_t loas[3] = {0x56, 0xE1, 0x02};
    EXPECT_EQ(AudioFrameLengthAt(loas, 3), 3 + 0x102);
    const uint8_t none[4] = {0x47, 0x40, 0x00, 0x10};
    EXPECT_EQ(AudioFrameLengthAt(none, 4), -1);
}
