// The play-out entry over the capture entry in one engine: the headphone
// monitor and its gains, talk-back, cross-talk compensation, the local
// tone, file playback in the headphones, and the received stream's packets
// played out after the sender's stop packet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "EntryRecord.h"
#include "GainWords.h"
#include "PlaylistFixture.h"
#include "RtpDatagram.h"
#include "ToneAnalysis.h"
#include "livelib.h"
#include "liveudp.h"
#include "zuze2lib.h"

using rtptest::Build;
using rtptest::L16Ramp;
using rtptest::Rtp;

namespace {

constexpr int kRate = 48000;
constexpr int kPacket = 960;
constexpr double kFull = 2147483647.0;

struct Engine {
    initlive record;
    std::unique_ptr<livelib> engine = std::make_unique<livelib>();
    explicit Engine(int outputChannels = 2, int fixedJitterMs = 20)
        : record(entrytest::EntryRecord(2, 2, outputChannels, fixedJitterMs)) {
        engine->Init(&record);
    }
    int channels() const { return record.outputDeviceChannels; }
    void send(int seq) {
        Rtp p;
        p.seq = static_cast<uint16_t>(seq);
        p.timestamp = static_cast<uint32_t>(seq * kPacket);
        p.payload = L16Ramp(seq, kPacket);
        std::vector<uint8_t> d = Build(p);
        engine->ReceiveUDP(d.data(), static_cast<int>(d.size()));
    }
    // One block through both entries: `input` (stereo) captured, then the
    // output played; returns the output block, and the received copy in
    // `copy` when asked for.
    std::vector<int32_t> cycle(const std::vector<int32_t>& input, int frames, std::vector<int32_t>* copy = nullptr) {
        std::vector<int32_t> in(input);
        engine->ASIOAudioIn(in.data(), frames, false);
        std::vector<int32_t> out(static_cast<size_t>(frames) * channels(), 0x1234);
        const int32_t* c = engine->ASIOAudioOut(out.data(), frames);
        if (copy) copy->assign(c, c + static_cast<size_t>(frames) * channels());
        return out;
    }
    // The stream in steady play: six packets ahead, then one arriving per
    // packet played, for `blocks` packets.
    void playStream(int& seq, int blocks) {
        for (; seq < 6; ++seq) send(seq);
        for (int k = 0; k < blocks; ++k, ++seq) {
            send(seq);
            cycle(std::vector<int32_t>(2 * kPacket, 0), kPacket);
        }
    }
};

std::vector<int32_t> silence(int frames) { return std::vector<int32_t>(static_cast<size_t>(frames) * 2, 0); }

// The received ramp's left channel carries (id + 1) x 256 in its upper half.
bool carriesStream(const std::vector<int32_t>& block, int channels) {
    for (size_t f = 0; f < block.size() / channels; ++f)
        if ((block[f * channels] >> 16) % rtptest::kRampIdStep != 0 || block[f * channels] == 0) return false;
    return true;
}

bool allZero(const std::vector<int32_t>& block) {
    for (int32_t v : block)
        if (v != 0) return false;
    return true;
}

}  // namespace

// No stream: the headphones carry the processed input at the cue level,
// the received copy is silent and the receive path hears of the missing
// data on every block.
TEST(PlayoutEntry, MonitorAtTheCueLevels) {
    struct Case {
        double cueDb, hpDb;
        double want;  // monitor gain
    };
    const Case cases[] = {{0, 0, 1.0}, {-6.0206, 0, 0.5}, {-206.0206, -6.0206, 0.25}, {-100, 0, 0.0}};
    const std::vector<int32_t> tone = vexatest::SineSamples(8192, 2, kRate, 1000, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cue " << c.cueDb << " hp " << c.hpDb);
        Engine e;
        e.engine->SetCUELevel(c.cueDb);
        e.engine->SetHPLevel(c.hpDb, c.hpDb);
        std::vector<int32_t> heard, copy;
        for (int at = 0; at < 8192; at += 256) {
            std::vector<int32_t> in(tone.begin() + 2 * at, tone.begin() + 2 * (at + 256));
            std::vector<int32_t> out = e.cycle(in, 256, &copy);
            heard.insert(heard.end(), out.begin(), out.end());
            EXPECT_TRUE(allZero(copy));
            EXPECT_EQ(e.record.receiveStatus & 7, RECEIVE_RESET);
        }
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(vexatest::ToneAmplitude(heard.data() + 2 * 2048 + ch, 4096, 2, 1000, kRate), 0.5 * c.want, 0.005);
    }
}

// With channels pre-faded the headphones carry their mono sum at the PFL
// level instead of the stream.
TEST(PlayoutEntry, PreFadeListen) {
    Engine e;
    const int32_t list[] = {512 + 1, 0};
    e.engine->SetPFLs(list, -6.0206);
    std::vector<int32_t> in(2 * 4096);
    const std::vector<int32_t> left = vexatest::SineSamples(4096, 1, kRate, 500, 0.5);
    const std::vector<int32_t> right = vexatest::SineSamples(4096, 1, kRate, 1300, 0.5);
    for (int f = 0; f < 4096; ++f) {
        in[2 * f] = left[f];
        in[2 * f + 1] = right[f];
    }
    std::vector<int32_t> heard;
    for (int at = 0; at < 4096; at += 256) {
        std::vector<int32_t> out = e.cycle(std::vector<int32_t>(in.begin() + 2 * at, in.begin() + 2 * (at + 256)), 256);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_NEAR(vexatest::ToneAmplitude(heard.data() + 2 * 1024 + ch, 2048, 2, 1300, kRate), 0.25, 0.005);
        EXPECT_LT(vexatest::ToneAmplitude(heard.data() + 2 * 1024 + ch, 2048, 2, 500, kRate), 0.001);
    }
}

// A monitor reader that fell far behind (the input thread ran on alone)
// catches up to one block behind the writer instead of playing old audio.
TEST(PlayoutEntry, MonitorResynchronises) {
    Engine e;
    std::vector<int32_t> in(2 * 256);
    for (int k = 0; k < 40; ++k) {
        for (int f = 0; f < 256; ++f) in[2 * f] = in[2 * f + 1] = (k + 1) << 20;
        e.engine->ASIOAudioIn(in.data(), 256, false);
    }
    std::vector<int32_t> out(2 * 256);
    e.engine->ASIOAudioOut(out.data(), 256);
    // The newest block of the input, not the first.
    EXPECT_EQ(out[0], 40 << 20);
    EXPECT_EQ(out[2 * 255], 40 << 20);
}

// Talk-back: 1 mutes the received audio (and the microphone) until -1;
// 0 mutes it for the fixed jitter buffer plus 250 ms. The received copy
// for recording is never muted.
TEST(PlayoutEntry, TalkbackMutesTheReceivedAudio) {
    Engine e(2, 100);
    int seq = 0;
    e.playStream(seq, 10);
    std::vector<int32_t> copy;
    ASSERT_TRUE(carriesStream(e.cycle(silence(kPacket), kPacket), 2));
    e.send(seq++);

    e.engine->SetTalkback(1);
    for (int k = 0; k < 5; ++k, ++seq) {
        e.send(seq);
        EXPECT_TRUE(allZero(e.cycle(silence(kPacket), kPacket, &copy)));
        EXPECT_TRUE(carriesStream(copy, 2));
    }
    e.engine->SetTalkback(-1);
    e.send(seq++);
    EXPECT_TRUE(carriesStream(e.cycle(silence(kPacket), kPacket), 2));

    // (100 + 250) ms = 16800 frames = 17.5 packets: 17 blocks muted, the
    // 18th heard.
    e.engine->SetTalkback(0);
    int muted = 0;
    for (int k = 0; k < 20; ++k, ++seq) {
        e.send(seq);
        std::vector<int32_t> out = e.cycle(silence(kPacket), kPacket);
        if (allZero(out)) {
            EXPECT_EQ(muted, k) << "muted again after being heard";
            ++muted;
        } else {
            EXPECT_TRUE(carriesStream(out, 2)) << k;
        }
    }
    EXPECT_EQ(muted, 17);
}

// Cross-talk compensation inverts the left channel of a two-channel output
// and leaves a one-channel output alone.
TEST(PlayoutEntry, CrossTalkCompensation) {
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        Engine e(channels);
        e.engine->SetProcessing(XTALK_ON, 0, 0, OutputProcessing{});
        std::vector<int32_t> in(2 * 512, 1 << 28);
        e.cycle(std::vector<int32_t>(in.begin(), in.begin() + 512), 256);
        std::vector<int32_t> out = e.cycle(std::vector<int32_t>(in.begin(), in.begin() + 512), 256);
        EXPECT_EQ(out[0], channels == 2 ? -(1 << 28) : (1 << 28));
        if (channels == 2) {
            EXPECT_EQ(out[1], 1 << 28);
        }
    }
}

// A DTMF key is heard locally for its length, at the received-audio level:
// muted with the received audio during talk-back while still being sent.
TEST(PlayoutEntry, LocalToneFollowsTheReceivedAudioLevel) {
    Engine e;
    e.engine->StartDTMFTone(5, 100);
    std::vector<int32_t> heard;
    for (int k = 0; k < 40; ++k) {
        std::vector<int32_t> out = e.cycle(silence(256), 256);
        heard.insert(heard.end(), out.begin(), out.end());
    }
    int last = -1;
    for (int f = 0; f < 40 * 256; ++f)
        if (heard[2 * f] != 0) last = f;
    EXPECT_EQ(last, 4799);
    EXPECT_EQ(vexatest::DominantTone(heard.data(), 4096, 2, {697, 770, 852, 941}, kRate), 770);

    e.engine->SetTalkback(1);
    e.engine->StartDTMFTone(5, 100);
    for (int k = 0; k < 20; ++k) EXPECT_TRUE(allZero(e.cycle(silence(256), 256)));
    EXPECT_EQ(e.engine->body()->toneState().localFrames(), 0);
}

// File playback in the headphones by play mode: replaced (1), left out (2)
// or mixed in (0); the monitor is silent while the file runs.
TEST(PlayoutEntry, FileInTheHeadphones) {
    struct Case {
        PLAYFILE_HPMODE mode;
        double file, monitor;  // expected levels of the file's and the input's tone
    };
    const Case cases[] = {{PLAYFILE_REPLACE, 0.25, 0}, {PLAYFILE_NOT_IN_HEADPHONES, 0, 0}, {PLAYFILE_MIX, 0.25, 0}};
    vexatest::ScratchDir dir("playout-file");
    const std::string path = dir.wave("f.wav", 2, 16, vexatest::SineSamples(2 * kRate, 2, kRate, 300, 0.25));
    const std::vector<int32_t> tone = vexatest::SineSamples(512, 2, kRate, 1000, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        vexatest::Playlist list({path});
        Engine e;
        e.engine->SetPlayLevel(0, 0, c.mode);
        e.engine->PlayInit(list.request());
        e.engine->PlayRun(true);
        std::vector<int32_t> heard;
        for (int k = 0; k < 60; ++k) {
            e.engine->PlayCheck(false);
            std::vector<int32_t> out = e.cycle(tone, 512);
            heard.insert(heard.end(), out.begin(), out.end());
        }
        for (int ch = 0; ch < 2; ++ch) {
            const int32_t* from = heard.data() + 2 * 8192 + ch;
            EXPECT_NEAR(vexatest::ToneAmplitude(from, 16384, 2, 300, kRate), c.file, 0.005) << ch;
            EXPECT_NEAR(vexatest::ToneAmplitude(from, 16384, 2, 1000, kRate), c.monitor, 0.005) << ch;
        }
    }
}

// The sender's stop packet (another payload type, no payload) arrives
// while packets of its stream still wait in the jitter buffer: they play
// out as they were sent.
TEST(PlayoutEntry, PacketsAfterTheStopPacketPlayAsSent) {
    Engine e(2, 100);
    int seq = 0;
    e.playStream(seq, 10);
    Rtp stop;
    stop.seq = static_cast<uint16_t>(seq);
    stop.timestamp = static_cast<uint32_t>(seq * kPacket);
    stop.payloadType = 0;
    std::vector<uint8_t> d = Build(stop);
    e.engine->ReceiveUDP(d.data(), static_cast<int>(d.size()));
    std::vector<int32_t> copy;
    int played = 0;
    for (int k = 0; k < 10; ++k) {
        e.cycle(silence(kPacket), kPacket, &copy);
        if (allZero(copy)) continue;
        ++played;
        for (size_t f = 0; f < kPacket; ++f) {
            ASSERT_EQ((copy[2 * f] >> 16) % rtptest::kRampIdStep, 0) << "block " << k << " frame " << f;
            ASSERT_EQ(copy[2 * f + 1] >> 16, static_cast<int>(f) * rtptest::kRampStep) << "block " << k << " frame " << f;
        }
    }
    EXPECT_GT(played, 3);
}
