// The RTP packetiser end to end: what reaches the send callback for a
// sequence of encoded blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "CodecId.h"
#include "CompatibilityBlocks.h"
#include "DatagramCapture.h"
#include "RtpPacketiser.h"
#include "StreamToken.h"

using sendtest::Captured;
using sendtest::ClearCaptured;
using sendtest::ParseRtp;
using sendtest::RtpView;

namespace {

struct Fixture {
    initlive record{};
    RtpPacketiser packetiser;
    Fixture(int codec, int protocol, int rate, int channels, int blockFrames, int frames = 0) {
        record.codec = codec;
        record.protocol = protocol;
        record.networkRate = rate;
        record.channels = channels;
        record.bitrate = 64000;
        record.frames = static_cast<uint8_t>(frames);
        record.sendCallback = sendtest::CaptureDatagram;
        ClearCaptured();
        start(blockFrames);
    }
    void start(int blockFrames, bool comp = false) { packetiser.Start(&record, record.codec, comp, blockFrames); }
    void send(int bytes, uint32_t samples, int pt = -1) {
        std::vector<uint8_t> payload(static_cast<size_t>(bytes));
        for (int i = 0; i < bytes; ++i) payload[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        packetiser.Send(payload.data(), bytes, samples, pt);
    }
};

struct Report {
    bool present = true;
    bool peerReported = false;
    int32_t lost = 3;
    int32_t jitter = 250;
};

bool readReport(const void* source, int statsMode, int32_t* lost, int32_t* jitter) {
    const Report* r = static_cast<const Report*>(source);
    if (!r->present) return false;
    if (statsMode == 2 && !r->peerReported) return false;
    if (lost) *lost = r->lost;
    if (jitter) *jitter = r->jitter;
    return true;
}

}  // namespace

TEST(RtpPacketiser, HeaderFieldsOfAnL16Stream) {
    Fixture f(CODEC_L16, 32, 48000, 2, 256);
    f.packetiser.SetSsrc(0x11223344, 0);
    for (int i = 0; i < 5; ++i) f.send(1024, 256);
    ASSERT_EQ(Captured().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        RtpView v = ParseRtp(Captured()[static_cast<size_t>(i)]);
        EXPECT_EQ(v.seq, i);
        EXPECT_EQ(v.timestamp, 256u * i);
        EXPECT_EQ(v.payloadType, 22);
        EXPECT_EQ(v.marker, i == 1);
        EXPECT_FALSE(v.extension);
        EXPECT_EQ(v.length, 12 + 1 + 1024);
        EXPECT_EQ(Captured()[static_cast<size_t>(i)][12], 0xC9);
        // SSRC least significant byte first on the wire.
        EXPECT_EQ(Captured()[static_cast<size_t>(i)][8], 0x44);
        EXPECT_EQ(v.ssrcAsStored, 0x11223344u);
    }
}

TEST(RtpPacketiser, StatisticsExtensionEveryEighthPacket) {
    Fixture f(CODEC_L16, 32, 44100, 2, 256);
    Report report;
    f.packetiser.SetReceiverReport({readReport, &report});
    for (int i = 0; i < 17; ++i) f.send(1024, 256);
    for (int i = 0; i < 17; ++i) {
        RtpView v = ParseRtp(Captured()[static_cast<size_t>(i)]);
        EXPECT_EQ(v.payloadType, 10);
        if (i % 8 == 0) {
            ASSERT_EQ(v.extensionId, "LS") << i;
            const auto& d = Captured()[static_cast<size_t>(i)];
            EXPECT_EQ((d[16] << 8) | d[17], 3);
            EXPECT_EQ((d[18] << 8) | d[19], 250);
            EXPECT_EQ(v.length, 12 + 8 + 1024);  // no payload header for PT 10
        } else {
            EXPECT_FALSE(v.extension) << i;
        }
    }
    // Mode 0 never, mode 2 only after the peer reported, mode 1 not to a
    // peer of another kind.
    ClearCaptured();
    f.packetiser.SetStatsMode(0);
    f.start(256);
    f.send(1024, 256);
    EXPECT_FALSE(ParseRtp(Captured()[0]).extension);
    f.packetiser.SetStatsMode(2);
    f.start(256);
    f.send(1024, 256);
    EXPECT_FALSE(ParseRtp(Captured()[1]).extension);
    report.peerReported = true;
    f.start(256);
    f.send(1024, 256);
    EXPECT_EQ(ParseRtp(Captured()[2]).extensionId, "LS");
    f.packetiser.SetStatsMode(1);
    f.record.receiverStatus = RECEIVER_FOREIGN_PEER;
    f.start(256);
    f.send(1024, 256);
    EXPECT_FALSE(ParseRtp(Captured()[3]).extension);
}

TEST(RtpPacketiser, RemoteFlagsOnSequenceFourEveryPeriod) {
    Fixture f(CODEC_VUZU, 32, 48000, 1, 512);
    f.record.remoteFlags[0] = 4;
    f.record.remoteFlags[3] = 0x50;
    for (int i = 0; i < 37; ++i) f.send(21, 512);
    for (int i = 0; i < 37; ++i) {
        RtpView v = ParseRtp(Captured()[static_cast<size_t>(i)]);
        bool lf = i == 4 || i == 20 || i == 36;
        EXPECT_EQ(v.extensionId, lf ? "LF" : "") << i;
        if (lf) {
            EXPECT_EQ(Captured()[static_cast<size_t>(i)][19], 0x50);
        }
    }
}

TEST(RtpPacketiser, StreamKeyTokensCheckOnTheReceivingSide) {
    Fixture f(CODEC_L16, 32, 48000, 1, 512);
    f.record.streamKeyA = "event key";
    cryptXOR ek, lk, receiverEk, receiverLk;
    KeyStreamTokenScrambler(ek, "event key");
    KeyStreamTokenScrambler(receiverEk, "event key");
    f.packetiser.SetTokenScramblers(&ek, &lk);
    f.packetiser.SetSsrc(0xCAFEBABE, 0x01020304);
    for (int i = 0; i < 10; ++i) f.send(1024, 512);
    for (const auto& d : Captured()) {
        RtpView v = ParseRtp(d);
        ASSERT_EQ(v.extensionId, "EK");
        ASSERT_EQ(v.extensionWords, 3);
        EXPECT_EQ(CheckStreamToken(receiverEk, d.data(), d.data() + 16, 12, nullptr), 0) << v.seq;
        EXPECT_EQ(d[28], 0xC8);  // L16 payload header after the 16-byte extension
    }

    ClearCaptured();
    f.record.streamKeyA = nullptr;
    f.record.streamKeyB = "link key";
    f.record.deviceName = "Studio 5";
    KeyStreamTokenScrambler(lk, "link key");
    KeyStreamTokenScrambler(receiverLk, "link key");
    f.start(512);
    for (int i = 0; i < 20; ++i) f.send(1024, 512);
    for (const auto& d : Captured()) {
        RtpView v = ParseRtp(d);
        const char* expected = v.seq % 8 == 1 ? "LK" : v.seq % 16 == 2 ? "LN" : v.seq % 16 == 3 ? "LP" : "";
        EXPECT_EQ(v.extensionId, expected) << v.seq;
        if (v.extensionId == "LK") {
            uint32_t crc = 0;
            EXPECT_EQ(CheckStreamToken(receiverLk, d.data(), d.data() + 16, 16, &crc), 0);
            EXPECT_EQ(crc, 0x01020304u);
            EXPECT_EQ(CheckStreamToken(receiverEk, d.data(), d.data() + 16, 16, nullptr), -1);
        }
    }
}

TEST(RtpPacketiser, G711AggregatesFourBlocks) {
    Fixture f(CODEC_G711_A, 32, 48000, 1, 960, 4);
    for (int i = 0; i < 3; ++i) f.send(160, 160);
    EXPECT_TRUE(Captured().empty());
    f.send(160, 160);
    ASSERT_EQ(Captured().size(), 1u);
    RtpView v = ParseRtp(Captured()[0]);
    EXPECT_EQ(v.payloadType, 8);
    EXPECT_EQ(v.length, 12 + 640);
    for (int i = 0; i < 4; ++i) f.send(160, 160);
    ASSERT_EQ(Captured().size(), 2u);
    EXPECT_EQ(ParseRtp(Captured()[1]).timestamp, 640u);
    EXPECT_EQ(ParseRtp(Captured()[1]).seq, 1);
}

// AAC on SIP: the AU headers of the collected frames are merged into one
// AU-header section.
TEST(RtpPacketiser, AacOverSipMergesAuHeaders) {
    Fixture f(CODEC_AAC_LC, 34, 48000, 2, 1024, 2);
    uint8_t a[4 + 300], b[4 + 100];
    a[0] = 0x00; a[1] = 0x10; a[2] = 300 >> 5; a[3] = (300 << 3) & 0xFF;
    b[0] = 0x00; b[1] = 0x10; b[2] = 100 >> 5; b[3] = (100 << 3) & 0xFF;
    std::memset(a + 4, 0xAA, 300);
    std::memset(b + 4, 0xBB, 100);
    f.packetiser.Send(a, sizeof(a), 1024, 96);
    EXPECT_TRUE(Captured().empty());
    f.packetiser.Send(b, sizeof(b), 1024, 96);
    ASSERT_EQ(Captured().size(), 1u);
    const auto& d = Captured()[0];
    RtpView v = ParseRtp(d);
    EXPECT_EQ(v.payloadType, 96);
    EXPECT_TRUE(v.marker);
    ASSERT_EQ(v.length, 12 + 2 + 4 + 400);
    EXPECT_EQ((d[12] << 8) | d[13], 32);  // AU-headers-length in bits
    EXPECT_EQ(((d[14] << 8) | d[15]) >> 3, 300);
    EXPECT_EQ(((d[16] << 8) | d[17]) >> 3, 100);
    EXPECT_EQ(d[18], 0xAA);
    EXPECT_EQ(d[18 + 299], 0xAA);
    EXPECT_EQ(d[18 + 300], 0xBB);
}

// Too many frames per packet for the packet's room: the collected frames go
// out early instead of overflowing.
TEST(RtpPacketiser, AggregateThatDoesNotFitIsSentEarly) {
    Fixture f(CODEC_L16, 32, 48000, 2, 256, 255);
    for (int i = 0; i < 40; ++i) f.send(1024, 256);
    ASSERT_FALSE(Captured().empty());
    for (const auto& d : Captured()) EXPECT_LE(d.size(), 12u + RTP_DATA_BYTES);
    EXPECT_EQ(ParseRtp(Captured()[0]).length, 12 + 1 + 15 * 1024);
    EXPECT_EQ(ParseRtp(Captured()[1]).timestamp, 15u * 256);
}

TEST(RtpPacketiser, OversizedPayloadIsDropped) {
    Fixture f(CODEC_L16, 32, 48000, 2, 256);
    f.send(RTP_DATA_BYTES, 256);
    EXPECT_TRUE(Captured().empty());
    EXPECT_EQ(f.packetiser.sequence(), 0u);
    EXPECT_EQ(f.packetiser.droppedPackets(), 1);
}

TEST(RtpPacketiser, TimeDiversityDuplicates) {
    Fixture f(CODEC_G711_U, 32, 48000, 1, 960);
    f.packetiser.SetDuplicateDelay(1000);
    EXPECT_EQ(f.packetiser.duplicateDelayPackets(), 50);
    for (int i = 0; i < 50; ++i) f.send(160, 160);
    ASSERT_EQ(Captured().size(), 50u);
    for (const auto& d : Captured()) EXPECT_EQ(d[4], 0xC8);
    ClearCaptured();
    for (int i = 50; i < 60; ++i) {
        f.send(160, 160);
        ASSERT_EQ(Captured().size(), 2u * static_cast<size_t>(i - 49));
        const auto& original = Captured()[Captured().size() - 2];
        const auto& copy = Captured()[Captured().size() - 1];
        EXPECT_EQ(original[4], 0xC8);
        EXPECT_EQ(copy[4], 0xC9);
        EXPECT_EQ(ParseRtp(original).seq, i);
        EXPECT_EQ(ParseRtp(copy).seq, i - 50);
        EXPECT_EQ(ParseRtp(copy).timestamp & 0xFFFFFF, (160u * static_cast<uint32_t>(i - 50)) & 0xFFFFFF);
    }
    // Setting the delay again empties the ring.
    f.packetiser.SetDuplicateDelay(100);
    EXPECT_EQ(f.packetiser.duplicateDelayPackets(), 5);
    ClearCaptured();
    for (int i = 0; i < 5; ++i) f.send(160, 160);
    EXPECT_EQ(Captured().size(), 5u);
}

// A packet refused while the peer holds the call is never repeated as a
// duplicate later; every packet that went out still gets its copy, the
// delay counted in packets sent, whether the hold is shorter than the
// delay, as long, or longer.
namespace {

struct HoldLink {
    bool holding = false;
    std::vector<sendtest::Datagram> delivered;
    std::vector<sendtest::Datagram> refused;
};
HoldLink* holdLink = nullptr;

bool sendUnlessHeld(uint8_t* d, int length) {
    (holdLink->holding ? holdLink->refused : holdLink->delivered).emplace_back(d, d + length);
    return !holdLink->holding;
}

// Every payload byte of block n is n, so the last byte names the block.
int blockOf(const sendtest::Datagram& d) { return d.back(); }

}  // namespace

TEST(RtpPacketiser, RefusedPacketsAreNotDuplicated) {
    constexpr size_t kDelay = 5;  // 100 ms at 50 packets/s
    constexpr int kBefore = 8;
    constexpr int kAfter = 12;
    for (int holdBlocks : {3, 5, 8}) {
        SCOPED_TRACE(holdBlocks);
        Fixture f(CODEC_G711_U, 32, 48000, 1, 960);
        HoldLink link;
        holdLink = &link;
        f.record.sendCallback = sendUnlessHeld;
        f.packetiser.SetDuplicateDelay(100);
        ASSERT_EQ(f.packetiser.duplicateDelayPackets(), static_cast<int>(kDelay));
        auto held = [&](int block) { return block >= kBefore && block < kBefore + holdBlocks; };
        const int total = kBefore + holdBlocks + kAfter;
        for (int block = 0; block < total; ++block) {
            link.holding = held(block);
            std::vector<uint8_t> payload(160, static_cast<uint8_t>(block));
            f.packetiser.Send(payload.data(), 160, 160, -1);
        }
        holdLink = nullptr;

        for (int block = kBefore; block < kBefore + holdBlocks; ++block) {
            bool offered = false;
            for (const auto& d : link.refused) offered = offered || blockOf(d) == block;
            EXPECT_TRUE(offered) << "block " << block << " was never offered";
        }
        for (const auto& d : link.delivered)
            EXPECT_FALSE(held(blockOf(d))) << "refused block " << blockOf(d) << " went out, byte 4 " << int(d[4]);

        // What went out: each original in turn, numbered by the packets
        // sent, followed by the copy of the original sent kDelay before it.
        std::vector<sendtest::Datagram> originals;
        size_t at = 0;
        for (int block = 0; block < total; ++block) {
            if (held(block)) continue;
            ASSERT_LT(at, link.delivered.size()) << "block " << block;
            const sendtest::Datagram& original = link.delivered[at++];
            EXPECT_EQ(blockOf(original), block);
            EXPECT_EQ(original[4], 0x14);
            EXPECT_EQ(ParseRtp(original).seq, static_cast<int>(originals.size()));
            originals.push_back(original);
            if (originals.size() <= kDelay) continue;
            ASSERT_LT(at, link.delivered.size()) << "no copy after block " << block;
            sendtest::Datagram expected = originals[originals.size() - 1 - kDelay];
            expected[4] |= 1;
            const sendtest::Datagram& copy = link.delivered[at++];
            EXPECT_EQ(blockOf(copy), blockOf(expected)) << "copy after block " << block;
            EXPECT_TRUE(copy == expected) << "copy after block " << block;
        }
        EXPECT_EQ(at, link.delivered.size());
    }
}

// Protocols 42 and 43 hand nothing out, in duplicate mode too.
TEST(RtpPacketiser, ExternalProtocolsHandNothingOut) {
    for (int protocol : {42, 43}) {
        Fixture f(CODEC_G711_U, protocol, 48000, 1, 960);
        for (int i = 0; i < 3; ++i) f.send(160, 160);
        f.packetiser.SetDuplicateDelay(40);
        for (int i = 0; i < 6; ++i) f.send(160, 160);
        f.packetiser.SendStop();
        EXPECT_TRUE(Captured().empty()) << protocol;
        EXPECT_EQ(f.packetiser.sequence(), 9u);
    }
}

TEST(RtpPacketiser, StopPacketByProtocol) {
    Fixture f(CODEC_L16, 32, 48000, 2, 256);
    f.send(1024, 256);
    f.packetiser.SendStop();
    ASSERT_EQ(Captured().size(), 2u);
    RtpView v = ParseRtp(Captured()[1]);
    EXPECT_EQ(v.length, 12);
    EXPECT_EQ(v.payloadType, 0);
    EXPECT_TRUE(v.marker);  // sent while seq is 1
    EXPECT_EQ(v.timestamp, 256u);
    f.send(1024, 256);
    EXPECT_EQ(ParseRtp(Captured()[2]).timestamp, 256u);  // the stop packet has no step
    EXPECT_EQ(ParseRtp(Captured()[2]).seq, 2);

    for (int protocol : {34, 39, 44, 0, 2, 45, 46}) {
        Fixture g(CODEC_L16, protocol, 48000, 2, 256);
        g.packetiser.SendStop();
        EXPECT_TRUE(Captured().empty()) << protocol;
    }
    for (int protocol : {35, 36, 38, 40, 41}) {
        Fixture g(CODEC_L16, protocol, 48000, 2, 256);
        g.packetiser.SendStop();
        EXPECT_EQ(Captured().size(), 1u) << protocol;
    }
}

TEST(RtpPacketiser, CompatibilityBlocksAndStopPackets) {
    Fixture f(CODEC_MP2, 32, 48000, 2, 1152);
    uint8_t a[COMP_BLOCK_BYTES], b[COMP_BLOCK_BYTES];
    BuildCompBlockA(a, CODEC_MP2, 256000);
    BuildCompBlockB(b, a, CODEC_MP2, 256000, 2);
    f.packetiser.SetCompatibilityBlocks(a, b);
    f.start(1152, true);
    for (int i = 0; i < 5; ++i) f.send(768, 1152);
    for (int i = 0; i < 5; ++i) {
        const auto& d = Captured()[static_cast<size_t>(i)];
        RtpView v = ParseRtp(d);
        EXPECT_EQ(v.payloadType, 97);
        EXPECT_EQ(v.timestamp, 2160u * i);
        if (i == 2 || i == 3) {
            ASSERT_TRUE(v.extension);
            EXPECT_EQ(v.length, 12 + 40 + 768);
            EXPECT_EQ(std::memcmp(d.data() + 12, i == 2 ? a : b, 40), 0);
        } else {
            EXPECT_FALSE(v.extension);
        }
    }
    ClearCaptured();
    f.packetiser.SendStop();
    ASSERT_EQ(Captured().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const auto& d = Captured()[static_cast<size_t>(i)];
        ASSERT_EQ(d.size(), 56u);
        EXPECT_EQ(d[0], 0x90);
        EXPECT_EQ(d[1], 0x0E);
        EXPECT_EQ(ParseRtp(d).seq, 5);
        EXPECT_EQ(ParseRtp(d).timestamp, 2160u * 5);
        EXPECT_EQ(d[12 + 8], 0xFF);
        EXPECT_EQ(d[12 + 9], 0xFF);
        EXPECT_EQ(d[12 + 23], i == 0 ? 1 : 0);  // block A, then block B
    }
    EXPECT_EQ(f.packetiser.sequence(), 5u);
}

// The stop packet is sent from the controller's thread while the encoding
// thread keeps sending: packets are never built or handed out at the same
// time, none is torn, and every sequence number goes out once, in order.
namespace {

struct StopRace {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> torn{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<int> stops{0};
    int lastSeq = -1;
};
StopRace* race = nullptr;

bool checkDatagram(uint8_t* d, int length) {
    if (race->inside.fetch_add(1) != 0) ++race->overlaps;
    RtpView v = ParseRtp(sendtest::Datagram(d, d + length));
    bool stop = v.payloadType == 0;
    if (stop) ++race->stops;
    if (length != (stop ? 12 : 12 + 1 + 1024) || (!stop && (v.payloadType != 22 || d[12] != 0xC9))) ++race->torn;
    if (v.seq != ((race->lastSeq + 1) & 0xFFFF)) ++race->outOfOrder;
    race->lastSeq = v.seq;
    race->inside.fetch_sub(1);
    return true;
}

}  // namespace

TEST(RtpPacketiser, StopWhileEncodingRuns) {
    Fixture f(CODEC_L16, 32, 48000, 2, 256);
    StopRace r;
    race = &r;
    f.record.sendCallback = checkDatagram;
    std::atomic<bool> run{true};
    std::thread encoder([&] {
        std::vector<uint8_t> payload(1024, 0x55);
        while (run.load()) f.packetiser.Send(payload.data(), 1024, 256, -1);
    });
    for (int i = 0; i < 10000; ++i) f.packetiser.SendStop();
    run.store(false);
    encoder.join();
    race = nullptr;
    EXPECT_EQ(r.stops.load(), 10000);
    EXPECT_EQ(r.overlaps.load(), 0);
    EXPECT_EQ(r.torn.load(), 0);
    EXPECT_EQ(r.outOfOrder.load(), 0);
    EXPECT_GE(f.packetiser.sequence(), 10000u);
}

TEST(RtpPacketiser, MpegTransportPackets) {
    Fixture f(CODEC_MP2, 32, 48000, 2, 1152);
    struct Writer {
        static int write(void*, RTPPacket* p) {
            std::memset(p->data, 0x47, 188);
            return 188;
        }
    };
    for (int i = 0; i < 3; ++i) f.packetiser.SendTransport(1152, {Writer::write, nullptr});
    ASSERT_EQ(Captured().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        RtpView v = ParseRtp(Captured()[static_cast<size_t>(i)]);
        EXPECT_EQ(v.payloadType, 33);
        EXPECT_EQ(v.seq, i);
        EXPECT_EQ(v.timestamp, 2160u * i);
        EXPECT_EQ(v.marker, i == 1);
        EXPECT_FALSE(v.extension);
        EXPECT_EQ(v.length, 200);
    }
}
