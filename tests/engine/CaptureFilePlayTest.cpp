// File playback through the engine's entries: a three-file playlist goes
// into the sent stream as the concatenated parts (play mode 1, the file
// replacing the input), and is mixed with the input at the play levels in
// the other modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EntryRecord.h"
#include "PlaylistFixture.h"
#include "ToneAnalysis.h"
#include "WaveFiles.h"
#include "livelib.h"
#include "liveplay.h"
#include "zuze2lib.h"

using namespace vexatest;

namespace {

constexpr int kRate = 48000;

struct Engine {
    initlive record = entrytest::EntryRecord(2, 2);
    livelib engine;
    Engine() { engine.Init(&record); }
};

// Captures `frames` frames of `input` (stereo, repeated) block by block
// while the player's timer check keeps it filled and the play-out side
// reads its own cursor; returns the sent blocks (record mode 0).
std::vector<int32_t> captureWhilePlaying(Engine& e, const std::vector<int32_t>& input, int block, size_t frames) {
    std::vector<int32_t> sent;
    std::vector<int32_t> device(static_cast<size_t>(block) * 2);
    std::vector<int32_t> output(static_cast<size_t>(block) * 2);
    liveplay* player = e.engine.body()->filePlayer();
    size_t at = 0;
    while (sent.size() < 2 * frames) {
        e.engine.PlayCheck(false);
        for (size_t k = 0; k < device.size(); ++k) device[k] = input[(at + k) % input.size()];
        at += device.size();
        player->GetAudio(output.data(), block, 2, PLAY_CURSOR_OUTPUT);
        RecordBlock* r = e.engine.ASIOAudioIn(device.data(), block, false);
        sent.insert(sent.end(), r->data, r->data + static_cast<size_t>(r->frames) * r->channels);
    }
    return sent;
}

}  // namespace

TEST(CaptureFilePlay, PlaylistReplacesTheInputAsTheConcatenatedParts) {
    ScratchDir dir("capture-play");
    ThreeFileList three(dir);
    const std::vector<int32_t>& expected = three.expected;
    Engine e;
    e.engine.PlayInit(three.list.request());
    e.engine.PlayRun(true);
    // The input is a loud tone that must not be heard while the file plays.
    const std::vector<int32_t> tone = SineSamples(kRate, 2, kRate, 1000.0, 0.5);
    std::vector<int32_t> sent = captureWhilePlaying(e, tone, 480, expected.size() / 2 + 4800);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(sent[i], expected[i]) << "sample " << i;
    // After the list the player's closing silence follows.
    for (size_t i = expected.size(); i < expected.size() + 2 * 4800; ++i) ASSERT_EQ(sent[i], 0) << "sample " << i;
}

TEST(CaptureFilePlay, OtherPlayModesMixTheFileIn) {
    ScratchDir dir("capture-mix");
    const std::vector<int32_t> file = SineSamples(3 * kRate, 2, kRate, 300.0, 0.25);
    Playlist list({dir.wave("f.wav", 2, 16, file)});
    Engine e;
    e.engine.SetPlayLevel(-6.0206, -6.0206, PLAYFILE_NOT_IN_HEADPHONES);
    e.engine.PlayInit(list.request());
    e.engine.PlayRun(true);
    const std::vector<int32_t> input = SineSamples(kRate, 2, kRate, 1000.0, 0.25);
    std::vector<int32_t> sent = captureWhilePlaying(e, input, 512, 5 * kRate / 2);
    ASSERT_GT(sent.size(), static_cast<size_t>(2 * 2 * kRate));
    for (int ch = 0; ch < 2; ++ch) {
        const int32_t* from = sent.data() + 2 * kRate + ch;
        EXPECT_NEAR(ToneAmplitude(from, 16384, 2, 1000.0, kRate), 0.25, 0.01) << ch;
        EXPECT_NEAR(ToneAmplitude(from, 16384, 2, 300.0, kRate), 0.125, 0.01) << ch;
    }
}
