// A file played into a connected L16 station with the call button off: an
// independent receiver (ffmpeg, told the stream by an SDP file) decodes the
// file's tone at its level and for the file's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioSystem.h"
#include "CodecId.h"
#include "ControllerFixture.h"
#include "MediaCodes.h"
#include "PeerProcess.h"
#include "ReceiveOnlyFfmpeg.h"
#include "StationProtocol.h"
#include "TimerThread.h"
#include "ToneAnalysis.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"
#include "WaveFiles.h"

using namespace ctltest;
using vexatest::PeerProcess;

namespace {
constexpr int kRate = 44100;  // L16 at 44.1 kHz goes out as the static payload types 10 and 11
constexpr int kChannels = 2;
constexpr int kL16StereoPayloadType = 10;
constexpr double kToneHz = 1000;
constexpr double kAmplitude = 0.5;  // -6 dBFS
constexpr double kFileSeconds = 3.0;
}  // namespace

TEST(PlayToPeer, FfmpegGetsTheFilesToneAndLength) {
    ASSERT_TRUE(vexatest::haveProgram("ffmpeg")) << "ffmpeg is a required test peer";
    vexatest::ScratchDir dir("vexa-playpeer");
    const std::string file = dir.wave("tone.wav", kChannels, 16,
                                      vexatest::SineSamples(int(kRate * kFileSeconds), kChannels, kRate, kToneHz, kAmplitude),
                                      kRate);

    PeerProcess ffmpeg;
    const int port = StartReceiveOnlyFfmpeg(ffmpeg, dir, kL16StereoPayloadType, kRate, kChannels);
    ASSERT_NE(0, port) << ffmpeg.log();

    VirtualDeviceConfig d = vexatest::studioDevice();
    d.rates = {{44100, 44100}, {48000, 48000}};
    vexatest::installStudio(d);
    Controller c;
    ControlZuzeLib = &c.lib;  // the engine's datagrams leave through the controller
    for (VexaAudioDevice* dev : {&c.lib.Input, &c.lib.Output}) {
        dev->name = "Studio";
        dev->channels = {AudioChannel{0, "1"}, AudioChannel{1, "2"}};
    }
    const std::string server = "127.0.0.1:" + std::to_string(port);
    StationProfile s = makeStation(server.c_str(), PROTOCOL_RTP, CODEC_L16);
    s.channels = kChannels;
    s.sampleRate = kRate;
    s.bitrate = kRate * kChannels * 16;
    c.lib.NewProfile(&s);
    // The play ticker keeps the engine's file buffers filled, as the console's does.
    TimerThread playTimer;
    QObject::connect(&playTimer, &TimerThread::timeout, &playTimer,
                     [&] {
                         if (!c.lib.myplayTimer()) playTimer.setInterval(0);
                     },
                     Qt::DirectConnection);
    QObject::connect(&c.lib, &CZuzeLib::StartStopTimer, &playTimer, [&](int type, int ms) {
        if (type == TIMER_PLAY_START) playTimer.start(ms);
        if (type == TIMER_PLAY_STOP) playTimer.setInterval(0);
    });
    ASSERT_EQ(c.lib.Connect(true), QString());
    ASSERT_FALSE(c.lib.m_callButton.load());

    ASSERT_EQ(c.lib.SetPlayFile(QString::fromStdString(file)), MEDIA_DONE);
    ASSERT_EQ(c.lib.Play(0, false), MEDIA_DONE);
    // The file and a second of what follows it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(kFileSeconds * 1000) + 1000);
    waitFor([&] { return std::chrono::steady_clock::now() >= end; }, int(kFileSeconds * 1000) + 2000);
    EXPECT_EQ(c.lib.Play(PLAY_STOP_REQUEST, false), MEDIA_DONE);
    playTimer.setInterval(0);
    playTimer.wait(5000);
    c.lib.AudioOff();
    c.lib.Connect(false);
    // ffmpeg writes what it decoded as it goes; stopping it keeps that.
    ffmpeg.stop();

    const std::string raw = vexatest::readFile(dir.file("out.raw"));
    std::vector<int32_t> samples(raw.size() / 4);
    std::memcpy(samples.data(), raw.data(), samples.size() * 4);
    const int frames = int(samples.size()) / kChannels;
    ASSERT_GT(frames, kRate) << ffmpeg.log();
    // Windows of 0.1 s: each is the tone at the file's level or (before and
    // after the file, and where a loaded machine lost datagrams) quiet.
    const int window = kRate / 10;
    for (int ch = 0; ch < kChannels; ++ch) {
        SCOPED_TRACE(testing::Message() << "channel " << ch);
        int toneWindows = 0;
        std::vector<double> levels;
        for (int from = 0; from + window <= frames; from += window) {
            const int32_t* w = samples.data() + long(from) * kChannels + ch;
            const double level = vexatest::ToneAmplitude(w, window, kChannels, kToneHz, kRate);
            if (20 * std::log10(level / kAmplitude + 1e-12) < -20) continue;
            ++toneWindows;
            EXPECT_EQ(vexatest::DominantTone(w, window, kChannels, {250, 500, 1000, 2000, 3000}, kRate), kToneHz)
                << "at frame " << from;
            levels.push_back(20 * std::log10(level / kAmplitude));
        }
        ASSERT_FALSE(levels.empty()) << ffmpeg.log();
        std::sort(levels.begin(), levels.end());
        EXPECT_NEAR(levels[levels.size() / 2], 0.0, 0.1) << "the file's level, unchanged";
        // The file's length: 30 windows, less the two it may straddle at
        // each end and a few a loaded machine may lose; never more.
        EXPECT_LE(toneWindows, int(kFileSeconds * 10) + 1);
        EXPECT_GE(toneWindows, int(kFileSeconds * 10) - 4);
    }
}
