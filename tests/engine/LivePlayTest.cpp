// The file player through its own interface and the facade: a playlist on
// both cursors as the concatenated parts, resampling per cursor, the
// queue's refill and end, start positions, block hand-over between the two
// cursors, and the facade's play members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "PlaylistFixture.h"
#include "SourceFiles.h"
#include "ToneAnalysis.h"
#include "WaveFiles.h"
#include "initlive.h"
#include "livelib.h"
#include "liveplay.h"
#include "zuze2lib.h"

using namespace vexatest;

namespace {

struct Dir : ScratchDir {
    Dir() : ScratchDir("liveplay") {}
    std::string wave(const std::string& name, int channels, const std::vector<int32_t>& samples,
                     int rate = 48000) const {
        return ScratchDir::wave(name, channels, 16, samples, rate);
    }
};

initlive captureRecord(int rate) {
    initlive r{};
    r.inputRate = rate;
    r.outputRate = rate;
    r.channels = 2;
    r.outputDeviceChannels = 2;
    return r;
}

// Plays to the end: each cursor reads its own block size, both at the same
// pace in frames (as two devices on one clock), while the timer's check
// keeps the queue filled; returns each cursor's output.
void playToEnd(liveplay& player, int frames0, int frames1, std::vector<int32_t>* out0, std::vector<int32_t>* out1) {
    std::vector<int32_t> a(static_cast<size_t>(frames0) * 2), b(static_cast<size_t>(frames1) * 2);
    auto read = [&](std::vector<int32_t>& block, int frames, int cursor, std::vector<int32_t>* out) {
        std::fill(block.begin(), block.end(), 0);
        player.GetAudio(block.data(), frames, 2, cursor);
        out->insert(out->end(), block.begin(), block.end());
    };
    bool ended = false;
    for (int i = 0; i < 100000 && !(ended && out1->size() >= out0->size()); ++i) {
        if (!ended) {
            ended = player.CheckBuffers(false) == 0;
            if (!ended) read(a, frames0, PLAY_CURSOR_OUTPUT, out0);
        }
        while (out1->size() < out0->size()) read(b, frames1, PLAY_CURSOR_CAPTURE, out1);
    }
}

void expectPrefix(const std::vector<int32_t>& expected, const std::vector<int32_t>& got, const char* what) {
    ASSERT_GE(got.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(expected[i], got[i]) << what << " sample " << i;
    // After the list only silence follows.
    for (size_t i = expected.size(); i < got.size(); ++i) ASSERT_EQ(0, got[i]) << what << " sample " << i;
}

}  // namespace

// A three-file playlist (stereo with parts, mono, stereo with two parts)
// comes out of the capture cursor, and of the play-out cursor, as the
// concatenated parts.
TEST(LivePlay, PlaylistPlaysAsTheConcatenatedParts) {
    Dir dir;
    ThreeFileList three(dir);
    const std::vector<int32_t>& expected = three.expected;

    liveplay player;
    const initlive record = captureRecord(48000);
    player.Init(three.list.request(), &record);
    ASSERT_NE(nullptr, player.Status());
    EXPECT_EQ(70000, player.Status()->length);
    player.SetRunning(true);
    std::vector<int32_t> out0, out1;
    playToEnd(player, 512, 480, &out0, &out1);
    expectPrefix(expected, out1, "capture cursor");
    expectPrefix(expected, out0, "play-out cursor");
    EXPECT_EQ(0, player.CheckBuffers(false));
    EXPECT_EQ(2, player.Status()->currentFile);
}

// A 44.1 kHz file at a 48 kHz capture rate: each cursor resamples on its
// own and both carry the tone at its pitch and level.
TEST(LivePlay, EachCursorResamplesToTheCaptureRate) {
    Dir dir;
    const std::vector<int32_t> tone = SineSamples(44100 * 2, 2, 44100, 1000.0, 0.5);
    Playlist list({dir.wave("tone.wav", 2, tone, 44100)});
    liveplay player;
    const initlive record = captureRecord(48000);
    player.Init(list.request(-1, -1, 44100), &record);
    EXPECT_EQ(44100, player.fileRateValue());
    EXPECT_EQ(48000, player.audioRateValue());
    player.SetRunning(true);
    std::vector<int32_t> out0, out1;
    playToEnd(player, 256, 1024, &out0, &out1);
    for (const std::vector<int32_t>* out : {&out0, &out1}) {
        ASSERT_GT(out->size(), 2u * 90000);
        std::vector<double> left;
        for (size_t f = 4800; f < 4800 + 65536; ++f) left.push_back((*out)[2 * f]);
        const ToneMeasurement m = analyseTone(left, 48000, Window::BlackmanHarris);
        EXPECT_NEAR(1000.0, m.frequency, 2.0);
        EXPECT_NEAR(0.5 * 2147483647.0, m.amplitude, 0.1 * 0.5 * 2147483647.0);
        // About two seconds at the capture rate, then silence.
        size_t last = out->size();
        while (last > 0 && (*out)[last - 1] == 0) --last;
        EXPECT_NEAR(96000.0, last / 2.0, 600.0);
    }
}

TEST(LivePlay, RefillPeekAndEnd) {
    Dir dir;
    Playlist list({dir.wave("long.wav", 2, counting(3 * 16384, 2, 4))});
    liveplay player;
    const initlive record = captureRecord(48000);
    player.Init(list.request(), &record);
    EXPECT_EQ(2, player.queued(PLAY_CURSOR_OUTPUT));
    EXPECT_EQ(1, player.CheckBuffers(true));  // two queued: nothing to do
    player.SetRunning(true);
    std::vector<int32_t> out(16384 * 2);
    player.GetAudio(out.data(), 16384, 2, PLAY_CURSOR_OUTPUT);
    player.GetAudio(out.data(), 16384, 2, PLAY_CURSOR_CAPTURE);
    ASSERT_EQ(1, player.queued(PLAY_CURSOR_OUTPUT));
    EXPECT_EQ(3, player.CheckBuffers(true));  // one queued, nothing rendered
    EXPECT_EQ(1, player.queued(PLAY_CURSOR_OUTPUT));
    EXPECT_EQ(1, player.CheckBuffers(false));  // the third block
    EXPECT_EQ(2, player.queued(PLAY_CURSOR_OUTPUT));
    for (int i = 0; i < 2; ++i) {
        player.GetAudio(out.data(), 16384, 2, PLAY_CURSOR_OUTPUT);
        player.GetAudio(out.data(), 16384, 2, PLAY_CURSOR_CAPTURE);
    }
    // At the end the silence block is queued once and 1 is reported once
    // more, then 0 on every later call.
    EXPECT_EQ(1, player.CheckBuffers(false));
    EXPECT_EQ(1, player.queued(PLAY_CURSOR_OUTPUT));
    EXPECT_EQ(0, player.CheckBuffers(false));
    EXPECT_EQ(0, player.CheckBuffers(false));
    EXPECT_EQ(3 * 16384, player.Status()->position);
}

TEST(LivePlay, FileIndexAndStartPosition) {
    Dir dir;
    std::vector<std::string> paths;
    std::vector<std::vector<int32_t>> content;
    for (int i = 0; i < 5; ++i) {
        content.push_back(counting(100000 + 1000 * i, 1, i));
        paths.push_back(dir.wave("f" + std::to_string(i) + ".wav", 1, content.back()));
    }
    Playlist list(paths);
    liveplay player;
    const initlive record = captureRecord(48000);
    player.Init(list.request(2), &record);
    EXPECT_EQ(102000, player.Status()->length);
    player.Init(list.request(-1), &record);
    EXPECT_EQ(5 * 100000 + 10000, player.Status()->length);

    // From 1500 ms into a file with parts: frame 72000, to the end of the
    // part that holds it.
    list.setParts(3, {{10000, 20000}, {60000, 90000}});
    player.Init(list.request(3, 1500), &record);
    EXPECT_EQ(90000 - 72000, player.Status()->length);
    player.SetRunning(true);
    std::vector<int32_t> out(2 * 100);
    player.GetAudio(out.data(), 100, 2, PLAY_CURSOR_CAPTURE);
    for (int f = 0; f < 100; ++f) ASSERT_EQ(content[3][72000 + f], out[2 * f]);

    // Without a start position, from the first part's start.
    player.Init(list.request(3, -1), &record);
    EXPECT_EQ(40000, player.Status()->length);
    player.SetRunning(true);
    player.GetAudio(out.data(), 100, 2, PLAY_CURSOR_OUTPUT);
    for (int f = 0; f < 100; ++f) ASSERT_EQ(content[3][10000 + f], out[2 * f]);
}

// Blocks handed in directly: a request across a block boundary, and a
// block that stays held until both cursors are past it.
TEST(LivePlay, BlocksCrossBoundariesAndWaitForBothCursors) {
    std::vector<int32_t> first(1000), second(16384);
    for (int i = 0; i < 1000; ++i) first[i] = i;
    for (int i = 0; i < 16384; ++i) second[i] = 100000 + i;
    WavBuf a{0, first.data(), 1, 1000}, b{0, second.data(), 1, 16384};
    liveplay player;
    const initlive record = captureRecord(48000);
    initplay none{};
    player.Init(none, &record);
    EXPECT_EQ(nullptr, player.Status());
    ASSERT_TRUE(player.AddBuffer(&a));
    ASSERT_TRUE(player.AddBuffer(&b));
    EXPECT_EQ(1, a.ready);
    player.SetRunning(true);
    std::vector<int32_t> out(1024);
    player.GetAudio(out.data(), 700, 1, PLAY_CURSOR_OUTPUT);
    player.GetAudio(out.data(), 1024, 1, PLAY_CURSOR_OUTPUT);
    EXPECT_EQ(724, player.readOffsetOf(PLAY_CURSOR_OUTPUT));
    EXPECT_EQ(700, out[0]);
    EXPECT_EQ(999, out[299]);
    EXPECT_EQ(100000, out[300]);
    EXPECT_EQ(100723, out[1023]);
    EXPECT_EQ(1, a.ready);  // the capture cursor has not read it yet
    player.GetAudio(out.data(), 999, 1, PLAY_CURSOR_CAPTURE);
    EXPECT_EQ(1, a.ready);
    player.GetAudio(out.data(), 11, 1, PLAY_CURSOR_CAPTURE);
    EXPECT_EQ(0, a.ready);  // both cursors are past it now
    EXPECT_EQ(999, out[0]);
    EXPECT_EQ(100000, out[1]);
    EXPECT_EQ(1, b.ready);

    // Stopped: nothing is written.
    player.SetRunning(false);
    std::fill(out.begin(), out.end(), -1);
    player.GetAudio(out.data(), 10, 1, PLAY_CURSOR_CAPTURE);
    EXPECT_EQ(-1, out[0]);
}

TEST(LivePlay, FacadeMembers) {
    Dir dir;
    // Without a started engine the player's capture rate is 44.1 kHz.
    Playlist list({dir.wave("a.wav", 2, counting(10000, 2, 1), 44100)});
    livelib engine;
    EXPECT_EQ(nullptr, engine.PlayStatus());
    EXPECT_EQ(PLAY_CHECK_ENDED, engine.PlayCheck(false));
    engine.PlayAddBuf(nullptr);
    engine.PlayInit(list.request(-1, -1, 44100));
    ASSERT_NE(nullptr, engine.body()->filePlayer());
    ASSERT_NE(nullptr, engine.PlayStatus());
    EXPECT_EQ(10000, engine.PlayStatus()->length);
    EXPECT_FALSE(engine.body()->filePlayer()->isRunning());
    engine.PlayRun(true);
    EXPECT_TRUE(engine.body()->filePlayer()->isRunning());
    EXPECT_TRUE(engine.body()->playRunning());
    EXPECT_EQ(PLAY_CHECK_PEEK_EMPTY + 1, engine.PlayCheck(true));  // one block queued
    EXPECT_EQ(PLAY_CHECK_PLAYING, engine.PlayCheck(false));  // the file is done: silence goes in
    EXPECT_EQ(PLAY_CHECK_PLAYING, engine.PlayCheck(true));  // two queued
    std::vector<int32_t> extra(512, 7);
    WavBuf block{0, extra.data(), 2, 256};
    engine.PlayAddBuf(&block);
    EXPECT_EQ(1, block.ready);
    EXPECT_EQ(3, engine.body()->filePlayer()->queued(PLAY_CURSOR_OUTPUT));
    std::vector<int32_t> out(2 * 10000);
    engine.body()->filePlayer()->GetAudio(out.data(), 10000, 2, PLAY_CURSOR_CAPTURE);
    EXPECT_EQ(counting(10000, 2, 1)[40], out[40]);
    // A new playback stops the old one first.
    engine.PlayInit(list.request());
    EXPECT_FALSE(engine.body()->filePlayer()->isRunning());
    EXPECT_FALSE(engine.body()->playRunning());
}
