// The receive path as the engine body plays it out: packets in through
// ReceiveUDP, device blocks out of ASIOAudioOut. Packets carry an id and a
// ramp, so each played block tells which packet it was, whether it was
// concealed, and how.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "CodecId.h"
#include "RtpDatagram.h"
#include "StationProtocol.h"
#include "WavBuf.h"
#include "livelib.h"
#include "liveudp.h"
#include "zuze2lib.h"

using rtptest::Build;
using rtptest::L16Ramp;
using rtptest::Rtp;

namespace {

constexpr int kFrames = 960;  // 20 ms at 48 kHz
constexpr int kConcealed = -100;

struct Engine {
    initlive record{};
    std::unique_ptr<livelib> engine = std::make_unique<livelib>();
    explicit Engine(int fixedJitterMs) {
        record.protocol = PROTOCOL_RTP;
        record.codec = CODEC_L16;
        record.channels = 2;
        record.networkRate = 48000;
        record.inputRate = 48000;
        record.outputRate = 48000;
        record.inputDeviceChannels = 2;
        record.outputDeviceChannels = 2;
        record.decodeAheadMs = 20;
        record.jitterBuffer = fixedJitterMs;
        engine->Init(&record);
    }
    liveudp& rx() { return *engine->body()->receivePath(); }
    int send(int seq, int id, int frames = kFrames) {
        Rtp p;
        p.seq = static_cast<uint16_t>(seq);
        p.timestamp = static_cast<uint32_t>(seq * frames);
        p.payload = L16Ramp(id, frames);
        std::vector<uint8_t> d = Build(p);
        return engine->ReceiveUDP(d.data(), static_cast<int>(d.size()));
    }
    std::vector<int32_t> play(int frames) {
        std::vector<int32_t> block(static_cast<size_t>(frames) * 2);
        const int32_t* copy = engine->ASIOAudioOut(block.data(), frames);
        return std::vector<int32_t>(copy, copy + static_cast<size_t>(frames) * 2);
    }
};

int idOf(int32_t left) { return static_cast<int>(std::lround((left >> 16) / double(rtptest::kRampIdStep))) - 1; }

// The id of a played block: a crossfade into a packet counts as that
// packet; a block played backwards, or a repeat of the previous block, is
// a concealment.
int classify(const std::vector<int32_t>& b, int frames, int previous) {
    const int32_t firstLeft = b[0];
    const int32_t lastLeft = b[static_cast<size_t>(frames - 1) * 2];
    const int id = idOf(lastLeft);
    if (firstLeft != lastLeft) return id;
    if ((b[1] >> 16) != 0) return kConcealed;
    return id == previous ? kConcealed : id;
}

}  // namespace

// After a steady run every missing packet plays as exactly one concealed
// block, a late copy of it is discarded, a duplicate plays once, and two
// losses in a row play the last block backwards, then forwards.
TEST(ReceivePlayout, OneConcealedBlockPerMissingPacket) {
    Engine e(20);
    for (int k = 0; k < 6; ++k) ASSERT_EQ(e.send(k, k), UDP_RESULT_STORED);
    std::vector<int> played;
    int previous = -1;
    for (int k = 6; k < 46; ++k) {
        if (k != 20 && k != 30 && k != 31) e.send(k, k);
        if (k == 23) e.send(20, 20);  // too late
        if (k == 25) e.send(25, 25);  // a second copy
        std::vector<int32_t> b = e.play(kFrames);
        const int id = classify(b, kFrames, previous);
        played.push_back(id);
        if (id != kConcealed) previous = id;
    }
    // From the first played packet on: consecutive ids, concealments in
    // place of 20, 30 and 31, and nothing else.
    ASSERT_FALSE(played.empty());
    int expected = played.front();
    ASSERT_GE(expected, 0);
    for (size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "block " << i);
        if (expected == 20 || expected == 30 || expected == 31)
            EXPECT_EQ(played[i], kConcealed);
        else
            EXPECT_EQ(played[i], expected);
        ++expected;
    }
    EXPECT_LE(played.front(), 10);
    EXPECT_GT(expected, 32);
    EXPECT_EQ(e.rx().statistics().lostPackets, 3);
}

TEST(ReceivePlayout, ConcealmentFadesBackIntoTheStream) {
    Engine e(20);
    for (int k = 0; k < 12; ++k) {
        e.send(k, k);
        e.play(kFrames);
    }
    // Packet 12 goes missing; the block after it fades from the concealed
    // block's end (the ramp's start) into packet 13.
    e.send(13, 13);
    e.send(14, 14);
    std::vector<std::vector<int32_t>> blocks;
    for (int i = 0; i < 6; ++i) {
        blocks.push_back(e.play(kFrames));
        e.send(15 + i, 15 + i);
    }
    int concealedAt = -1;
    for (size_t i = 0; i < blocks.size(); ++i)
        if ((blocks[i][1] >> 16) != 0 && blocks[i][0] == blocks[i][2 * (kFrames - 1)]) concealedAt = static_cast<int>(i);
    ASSERT_GE(concealedAt, 0);
    ASSERT_LT(concealedAt + 1, static_cast<int>(blocks.size()));
    const std::vector<int32_t>& concealed = blocks[concealedAt];
    const std::vector<int32_t>& fade = blocks[concealedAt + 1];
    // Backwards: the right channel's ramp runs down.
    EXPECT_EQ(concealed[1] >> 16, (kFrames - 1) * rtptest::kRampStep);
    EXPECT_EQ(concealed[2 * (kFrames - 1) + 1] >> 16, 0);
    // The fade starts at the previous packet's level and ends at the new one.
    EXPECT_EQ(idOf(fade[0]), 11);
    EXPECT_EQ(idOf(fade[2 * (kFrames - 1)]), 13);
    EXPECT_EQ(idOf(fade[kFrames]), 12) << "half way the two levels meet";
}

// 48 kHz output, 960 frames per packet, 100 ms fixed: 5 packets held,
// 3 buffers decoded ahead, 160 ms in all, 50 packets per second.
TEST(ReceivePlayout, LatencyTargetsFromPacketSize) {
    Engine e(100);
    for (int k = 0; k < 12; ++k) e.send(k, k);
    EXPECT_EQ(e.rx().averageFrames(), kFrames);
    EXPECT_EQ(e.rx().latencyPacketCount(), 5);
    EXPECT_EQ(e.rx().decodeAheadCount(), 3);
    EXPECT_EQ(e.rx().latencyMilliseconds(), 160);
    EXPECT_EQ(e.rx().packetsPerSecond(), 50);
}

// Nothing is handed out and the status shows buffering until the latency
// is met; then play starts.
TEST(ReceivePlayout, PrebufferingWaitsForTheLatency) {
    Engine e(100);
    liveudp& rx = e.rx();
    WavBuf* out[WAVBUF_POOL_SIZE];
    int firstPlay = -1;
    for (int k = 0; k < 12 && firstPlay < 0; ++k) {
        e.send(k, k);
        const int n = rx.SendAudio(out, WAVBUF_POOL_SIZE);
        if (n > 0) {
            firstPlay = k;
            EXPECT_EQ(n, rx.decodeAheadCount());
            break;
        }
        EXPECT_EQ(e.record.receiveStatus & 7, RECEIVE_BUFFERING) << "packet " << k;
    }
    // Five packets held besides the three decoded: the eighth packet starts
    // play.
    EXPECT_EQ(firstPlay, 7);
    EXPECT_FALSE(rx.isPrebuffering());
}

// Play-out keeps asking while nothing arrives: silence, and the status
// says there is no data.
TEST(ReceivePlayout, NoStreamPlaysSilence) {
    Engine e(100);
    std::vector<int32_t> b = e.play(256);
    for (int32_t v : b) ASSERT_EQ(v, 0);
    EXPECT_EQ(e.record.receiveStatus & 7, RECEIVE_RESET);
}

// A sender 0.1% fast over six and a half minutes: the latency control
// skips packets, so the buffered amount stays near the target instead of
// growing by 400 ms.
TEST(ReceivePlayout, FastSenderKeepsTheDelayBounded) {
    Engine e(100);
    const double packetPeriod = 0.020 * 0.999;
    constexpr int kBlock = 512;
    const double blockPeriod = kBlock / 48000.0;
    const double seconds = 400;
    double nextPacket = 0, nextBlock = 0.2;
    int seq = 0, maxBuffered = 0, silentBlocks = 0;
    bool started = false;
    while (nextBlock < seconds) {
        if (nextPacket <= nextBlock) {
            e.send(seq, seq % 90);
            ++seq;
            nextPacket += packetPeriod;
            continue;
        }
        std::vector<int32_t> b = e.play(kBlock);
        const bool silent = b[0] == 0 && b[2 * kBlock - 2] == 0;
        if (!silent) started = true;
        if (started && silent) ++silentBlocks;
        if (started) {
            const int buffered = e.rx().occupiedSlots();
            if (buffered > maxBuffered) maxBuffered = buffered;
        }
        nextBlock += blockPeriod;
    }
    const int target = e.rx().latencyPacketCount();
    EXPECT_EQ(target, 5);
    // 400 s at 0.1% is 20 packets more than played: they must not pile up.
    EXPECT_LE(maxBuffered, target + 6);
    EXPECT_EQ(silentBlocks, 0);
}

namespace {

// A stream of `packetFrames` frames per packet against play-out blocks of
// `blockFrames`, both on one clock: the receive thread hands over what
// arrived every 10 ms, the output side asks once per block, starting
// `outputStartsAfter` seconds after the first packet. Every frame played
// from the first one heard must follow its predecessor in the ramp.
struct PacingCase {
    const char* name;
    int packetFrames;
    int blockFrames;
    double outputStartsAfter;
};

struct PacingResult {
    int64_t framesHeard = 0;
    int breaks = 0;
    int64_t firstBreak = -1;
    int finalLevel = 0;
};

constexpr int kRampIds = 100;  // ids repeat so that the left value stays in 16 bits
constexpr double kReceivePeriod = 0.010;

PacingResult playSteadyStream(const PacingCase& c, double seconds) {
    Engine e(100);
    PacingResult r;
    const double packetPeriod = c.packetFrames / 48000.0;
    const double blockPeriod = c.blockFrames / 48000.0;
    double nextPacket = 0, nextDelivery = kReceivePeriod, nextBlock = c.outputStartsAfter;
    int seq = 0;
    bool heard = false;
    int lastId = 0, lastFrame = 0;
    std::vector<std::vector<uint8_t>> arrived;
    while (nextBlock < seconds) {
        if (nextPacket <= nextDelivery && nextPacket <= nextBlock) {
            Rtp p;
            p.seq = static_cast<uint16_t>(seq);
            p.timestamp = static_cast<uint32_t>(seq * c.packetFrames);
            p.payload = L16Ramp(seq % kRampIds, c.packetFrames);
            arrived.push_back(Build(p));
            ++seq;
            nextPacket += packetPeriod;
        } else if (nextDelivery <= nextBlock) {
            for (std::vector<uint8_t>& d : arrived) e.engine->ReceiveUDP(d.data(), static_cast<int>(d.size()));
            arrived.clear();
            nextDelivery += kReceivePeriod;
        } else {
            const std::vector<int32_t> b = e.play(c.blockFrames);
            for (int f = 0; f < c.blockFrames; ++f) {
                const int32_t left = b[2 * static_cast<size_t>(f)];
                const int id = idOf(left);
                const int frame = (b[2 * static_cast<size_t>(f) + 1] >> 16) / rtptest::kRampStep;
                if (!heard && left == 0) continue;
                if (heard) {
                    const bool next = lastFrame + 1 < c.packetFrames
                                          ? id == lastId && frame == lastFrame + 1
                                          : id == (lastId + 1) % kRampIds && frame == 0;
                    if (!next && r.breaks++ == 0) r.firstBreak = r.framesHeard;
                }
                heard = true;
                lastId = id;
                lastFrame = frame;
                ++r.framesHeard;
            }
            nextBlock += blockPeriod;
        }
    }
    r.finalLevel = e.rx().occupiedSlots() - e.rx().latencyPacketCount();
    return r;
}

}  // namespace

// Small packets in large play-out blocks (the controller plays blocks of up
// to 20 ms), and an output side that starts after the jitter buffer has
// met its latency: sender and receiver share one clock, so nothing may be
// skipped, inserted or concealed, and the buffer stays at its target.
TEST(ReceivePlayout, SmallPacketsPlayEveryFrameOnce) {
    const PacingCase cases[] = {
        {"10 ms packets, 20 ms blocks", 480, 960, 0.0},
        {"2.5 ms packets, 20 ms blocks", 120, 960, 0.0},
        {"10 ms packets, 256-frame blocks", 480, 256, 0.0},
        {"2.5 ms packets, 1024-frame blocks", 120, 1024, 0.0},
        {"10 ms packets, output 300 ms late", 480, 256, 0.300},
        {"2.5 ms packets, output 300 ms late", 120, 960, 0.300},
        {"20 ms packets, output 300 ms late", 960, 512, 0.300},
    };
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PacingResult r = playSteadyStream(c, 30.0);
        EXPECT_GT(r.framesHeard, 29 * 48000);
        EXPECT_EQ(r.breaks, 0) << "first at frame " << r.firstBreak;
        // Read after a block: low by up to the packets of a block and of a
        // receive period.
        EXPECT_LE(std::abs(r.finalLevel), 2 + (c.blockFrames + 480) / c.packetFrames);
    }
}

namespace {

// Frame-exact delay: packet k is sent, and arrives, at k * packetFrames on
// the 48 kHz clock; the output side asks for block i at
// firstBlockAt + i * blockFrames, just before a packet due at the same
// moment. A frame's delay is when it plays (its block's time plus its place
// in the block) minus when it was sent (its packet's time plus its place in
// the packet). The jitter buffer's fixed part changes at the given times,
// which makes the latency control correct the level.
struct DelayCase {
    const char* name;
    int packetFrames;
    int blockFrames;
    int firstBlockAt;
};

struct JitterChange {
    double at;
    int fixedMs;
};

struct DelaySpan {
    double from, to;     // seconds
    int64_t minDelay = INT64_MAX, maxDelay = INT64_MIN;
    int targetFrames = -1;  // the reported target over the span
    bool targetMoved = false;
    int band = 0;           // packets the latency control leaves alone
};

constexpr int kRate = 48000;

void measureDelay(const DelayCase& c, const std::vector<JitterChange>& changes, std::vector<DelaySpan>& spans) {
    Engine e(100);
    const int64_t end = static_cast<int64_t>(spans.back().to * kRate);
    int64_t nextPacket = 0, nextBlock = c.firstBlockAt;
    size_t change = 0;
    int seq = 0;
    while (nextBlock < end) {
        if (change < changes.size() && changes[change].at * kRate <= std::min(nextPacket, nextBlock)) {
            e.engine->setOption(OPTION_JITTER_BUFFER, changes[change].fixedMs);
            ++change;
            continue;
        }
        if (nextPacket < nextBlock) {
            e.send(seq, seq % kRampIds, c.packetFrames);
            ++seq;
            nextPacket += c.packetFrames;
            continue;
        }
        const std::vector<int32_t> b = e.play(c.blockFrames);
        const int target = e.rx().latencyMilliseconds() * kRate / 1000;
        for (DelaySpan& s : spans) {
            if (nextBlock < s.from * kRate || nextBlock + c.blockFrames > s.to * kRate) continue;
            if (s.targetFrames >= 0 && s.targetFrames != target) s.targetMoved = true;
            s.targetFrames = target;
            s.band = (e.rx().packetsPerSecond() >> 6) + 2;
            for (int f = 0; f < c.blockFrames; ++f) {
                const int32_t left = b[2 * static_cast<size_t>(f)];
                const int id = left == 0 ? -1 : idOf(left);
                const int g = (b[2 * static_cast<size_t>(f) + 1] >> 16) / rtptest::kRampStep;
                const int64_t at = nextBlock + f;
                // The newest packet sent with this id.
                const int64_t newest = at / c.packetFrames;
                const int64_t k = newest - ((newest - id) % kRampIds + kRampIds) % kRampIds;
                const int64_t delay = id < 0 ? INT64_MAX : at - (k * c.packetFrames + g);
                s.minDelay = std::min(s.minDelay, delay);
                s.maxDelay = std::max(s.maxDelay, delay);
            }
        }
        nextBlock += c.blockFrames;
    }
}

}  // namespace

// The output's real delay against the latency the receive path reports
// (the packets it holds plus the buffers it decodes ahead), with blocks of
// one packet, of several and of a part of one: steady within a span, at the
// target from the start, and within the latency control's band of it after
// the fixed part was raised or lowered.
TEST(ReceivePlayout, RealDelayFollowsTheReportedLatency) {
    const DelayCase cases[] = {
        {"20 ms packets, 20 ms blocks", 960, 960, 0},
        {"20 ms packets, 20 ms blocks half a packet after", 960, 960, 480},
        {"10 ms packets, 20 ms blocks", 480, 960, 0},
        {"10 ms packets, 20 ms blocks a quarter packet after", 480, 960, 120},
        {"2.5 ms packets, 20 ms blocks", 120, 960, 0},
        {"2.5 ms packets, 20 ms blocks half a packet after", 120, 960, 60},
        {"20 ms packets, 256-frame blocks", 960, 256, 0},
        {"10 ms packets, 256-frame blocks", 480, 256, 0},
        {"2.5 ms packets, 256-frame blocks", 120, 256, 0},
        {"20 ms packets, 1024-frame blocks", 960, 1024, 0},
        {"10 ms packets, 1024-frame blocks", 480, 1024, 0},
        {"2.5 ms packets, 1024-frame blocks", 120, 1024, 0},
        {"10 ms packets, 20 ms blocks, output 300 ms late", 480, 960, 14400},
        {"2.5 ms packets, 1024-frame blocks, output 300 ms late", 120, 1024, 14400},
    };
    // Up by 80 ms at 6 s, down by 120 ms at 14 s; each correction comes
    // about two seconds later.
    const std::vector<JitterChange> changes = {{6.0, 180}, {14.0, 60}};
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DelaySpan> spans = {{3.0, 6.0}, {10.0, 14.0}, {18.0, 22.0}};
        measureDelay(c, changes, spans);
        for (size_t i = 0; i < spans.size(); ++i) {
            const DelaySpan& s = spans[i];
            SCOPED_TRACE(testing::Message() << "from " << s.from << " s: delay " << s.minDelay / 48.0 << " to "
                                            << s.maxDelay / 48.0 << " ms, target " << s.targetFrames / 48.0 << " ms");
            ASSERT_FALSE(s.targetMoved);
            ASSERT_GT(s.targetFrames, 0);
            ASSERT_NE(s.maxDelay, INT64_MAX) << "silence";
            EXPECT_EQ(s.minDelay, s.maxDelay) << "the delay changed within a steady span";
            if (i == 0) {
                // Play starts with the target held: a frame plays at most
                // one packet's time earlier than the target says (by where
                // the arrivals fall between two blocks), and later only by
                // a deviation the control leaves alone.
                EXPECT_GT(s.minDelay, s.targetFrames - c.packetFrames);
                EXPECT_LE(s.maxDelay, s.targetFrames + (s.band - 1) * c.packetFrames);
            } else {
                // After a change the level comes within the control's band.
                EXPECT_GT(s.minDelay, s.targetFrames - s.band * c.packetFrames);
                EXPECT_LE(s.maxDelay, s.targetFrames + s.band * c.packetFrames);
            }
        }
        EXPECT_GT(spans[1].targetFrames, spans[0].targetFrames);
        EXPECT_LT(spans[2].targetFrames, spans[0].targetFrames);
    }
}
