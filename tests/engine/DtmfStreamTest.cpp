// DTMF keys sent by tools/vexa-engine in a plain L16 stream, taken off the
// wire and decoded by multimon-ng: every key in order, each lasting the
// stated time; a key starts at the capture block in which it is due, in
// real time as when the driver steps its device; a driver that sends
// nothing still sounds its keys on its headphones, unless talk-back mutes
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "DatagramCapture.h"
#include "EngineDriverPeer.h"
#include "PeerProcess.h"
#include "ReceivedAudio.h"
#include "ToneAnalysis.h"
#include "WaveFiles.h"

using drivertest::Datagram;
using drivertest::RunDriver;
using drivertest::UdpCollector;

namespace {

constexpr int kRate = 48000;
constexpr int kPlainL16PayloadType = 22;  // L16 stereo 48 kHz of a plain RTP station
constexpr int kPlainL16HeaderBytes = 1;   // its payload header byte

// The left channel of the stream, in timestamp order (16-bit stereo frames
// after the payload header byte).
std::vector<int16_t> leftChannel(std::vector<Datagram> datagrams) {
    std::vector<std::pair<uint32_t, Datagram>> byTime;
    for (Datagram& d : datagrams) {
        sendtest::RtpView v = sendtest::ParseRtp(d);
        if (v.valid && v.payloadType == kPlainL16PayloadType) byTime.emplace_back(v.timestamp, std::move(d));
    }
    if (byTime.empty()) return {};
    const uint32_t first = byTime.front().first;
    std::stable_sort(byTime.begin(), byTime.end(),
                     [first](const auto& a, const auto& b) { return a.first - first < b.first - first; });
    std::vector<int16_t> left;
    for (const auto& [ts, d] : byTime) {
        const int offset = sendtest::ParseRtp(d).payloadOffset + kPlainL16HeaderBytes;
        for (size_t i = offset; i + 3 < d.size(); i += 4)
            left.push_back(static_cast<int16_t>((d[i] << 8) | d[i + 1]));
    }
    return left;
}

// Runs of non-zero samples separated by at least `gap` zero samples: (first, last).
std::vector<std::pair<int, int>> bursts(const std::vector<int16_t>& s, int gap) {
    std::vector<std::pair<int, int>> out;
    int lastLoud = -gap - 1;
    for (int i = 0; i < static_cast<int>(s.size()); ++i) {
        if (s[i] == 0) continue;
        if (i - lastLoud > gap) out.emplace_back(i, i);
        out.back().second = i;
        lastLoud = i;
    }
    return out;
}

}  // namespace

TEST(DtmfStream, KeysDecodeInOrderWithTheirDuration) {
    ASSERT_TRUE(vexatest::haveProgram("multimon-ng")) << "multimon-ng is a test peer";
    ASSERT_TRUE(vexatest::haveProgram("sox")) << "sox is a test peer";
    const std::string dir = vexatest::makeTempDir("vexa-dtmf");
    vexatest::writeFile(dir + "/s.csv",
                        "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                        "tones,127.0.0.1:9,rtp,L16,stereo,48000,1536000\n");
    UdpCollector collector;
    std::string out;
    ASSERT_EQ(RunDriver({"--stations", dir + "/s.csv", "--station", "tones", "--seconds", "3.5", "--fast", "--dtmf",
                         "123456789*0#,100,0.5", "--send-to", "127.0.0.1:" + std::to_string(collector.port())},
                        &out),
              0)
        << out;
    collector.WaitQuiet(300, 5000);
    std::vector<int16_t> left = leftChannel(collector.Take());
    ASSERT_GE(left.size(), static_cast<size_t>(3 * kRate));

    // Twelve tones of 100 ms (4800 frames), 100 ms apart, from 0.5 s on.
    std::vector<std::pair<int, int>> tones = bursts(left, kRate / 100);
    ASSERT_EQ(tones.size(), 12u);
    for (size_t k = 0; k < tones.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(tones[k].second - tones[k].first + 1, 4800, 4);
        EXPECT_NEAR(tones[k].first, kRate / 2 + static_cast<int>(k) * 9600, 256 + 4);
    }

    // multimon-ng takes 22050 Hz mono.
    {
        std::ofstream raw(dir + "/left.raw", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(left.data()), static_cast<std::streamsize>(left.size() * 2));
    }
    ASSERT_EQ(vexatest::runCommand("sox -t raw -r 48000 -e signed -b 16 -c 1 -L '" + dir +
                                   "/left.raw' -t raw -r 22050 -e signed -b 16 -c 1 -L '" + dir + "/left22.raw'"),
              0);
    std::string decoded;
    ASSERT_EQ(vexatest::runCommand("multimon-ng -q -t raw -a DTMF '" + dir + "/left22.raw' 2>/dev/null", &decoded), 0);
    std::string keys;
    const std::string tag = "DTMF: ";
    for (size_t at = decoded.find(tag); at != std::string::npos; at = decoded.find(tag, at + 1))
        keys += decoded[at + tag.size()];
    EXPECT_EQ(keys, "123456789*0#") << decoded;
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// A key is due at 0.5 s, a click of the input sounds at 1.0 s: in the sent
// stream the key starts with the first capture block (of 256 frames) that
// begins at or after its frame, however the device is run. A real-time
// device may capture one block before the controller's audio is on, which
// the engine never sees: the key may then start one block later.
TEST(DtmfStream, KeyStartsAtTheCaptureBlockInWhichItIsDue) {
    vexatest::ScratchDir dir("vexa-dtmf-frame");
    // 2 s of stereo silence with 20 ms of 1 kHz at 1.0 s.
    std::vector<int32_t> input(static_cast<size_t>(2 * kRate) * 2, 0);
    const std::vector<int32_t> burst = vexatest::SineSamples(kRate / 50, 2, kRate, 1000, 0.5);
    std::copy(burst.begin(), burst.end(), input.begin() + 2 * kRate);
    const std::string wav = dir.wave("click.wav", 2, 16, input);
    vexatest::writeFile(dir.file("s.csv"),
                        "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                        "plain,127.0.0.1:9,rtp,L16,stereo,48000,1536000\n");
    constexpr int kBlock = 256;
    // The click's first sample is 0: it is heard from the next.
    const int clickAt = kRate + 1;
    const int keyDue = kRate / 2;
    const int keyAt = (keyDue + kBlock - 1) / kBlock * kBlock;
    struct Case {
        const char* name;
        std::vector<std::string> speed;
        int latestBlocks;  // how many blocks late the key may start
    } cases[] = {{"real time", {}, 1}, {"fast", {"--fast"}, 0}, {"pace", {"--pace", "2"}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UdpCollector collector;
        std::vector<std::string> args = {"--stations", dir.file("s.csv"), "--station", "plain", "--input", wav,
                                         "--dtmf", "5,100,0.5", "--send-to",
                                         "127.0.0.1:" + std::to_string(collector.port())};
        args.insert(args.end(), c.speed.begin(), c.speed.end());
        std::string out;
        ASSERT_EQ(RunDriver(args, &out), 0) << out;
        collector.WaitQuiet(300, 5000);
        const std::vector<int16_t> left = leftChannel(collector.Take());
        const std::vector<std::pair<int, int>> sounds = bursts(left, kRate / 100);
        ASSERT_EQ(sounds.size(), 2u) << "the key and the click";
        EXPECT_NEAR(sounds[0].second - sounds[0].first + 1, 4800, 4);
        // Where the key starts in the input, measured from the click.
        const int keyInInput = clickAt - (sounds[1].first - sounds[0].first);
        EXPECT_GE(keyInInput, keyAt);
        EXPECT_LE(keyInInput, keyAt + c.latestBlocks * kBlock);
        EXPECT_EQ((keyInInput - keyAt) % kBlock, 0) << keyInInput;
    }
}

// A stepped driver that sends nowhere, receiving or without a connection,
// still sounds its keys on its headphones; talk-back from just before the
// key mutes them there.
TEST(DtmfStream, KeysSoundOnTheHeadphonesWithoutASender) {
    vexatest::ScratchDir dir("vexa-dtmf-local");
    const std::string stations = receivetest::WriteStation(dir.path, "l16", "rtp", "L16", "stereo", kRate, 1536000);
    struct Case {
        const char* name;
        bool listen;
        std::vector<std::string> talkback;
        bool heard;
    } cases[] = {
        {"receiving", true, {}, true},
        {"without a connection", false, {}, true},
        {"without a connection, talk-back", false, {"--talkback", "0.2=0"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string heardPath = dir.file(std::string("heard-") + (c.listen ? "rx" : "local") +
                                               (c.talkback.empty() ? "" : "-tb") + ".wav");
        std::vector<std::string> args = {"--stations", stations, "--station", "l16", "--seconds", "1", "--pace", "4",
                                         "--dtmf", "5,100,0.25", "--device-output", heardPath};
        args.insert(args.end(), c.talkback.begin(), c.talkback.end());
        if (c.listen) {
            drivertest::ListeningDriver rx;  // on a free port nobody sends to
            ASSERT_TRUE(rx.start(dir.path, args));
            ASSERT_EQ(rx.finish(), 0) << rx.output();
        } else {
            std::string out;
            ASSERT_EQ(RunDriver(args, &out), 0) << out;
        }
        receivetest::PlayedAudio heard;
        ASSERT_TRUE(receivetest::ReadPlayedWav(heardPath, heard));
        ASSERT_GE(heard.frames(), kRate / 2);
        // Key 5: 770 Hz and 1336 Hz, from 0.25 s for 0.1 s.
        const int32_t* at = heard.samples.data() + static_cast<size_t>(kRate * 27 / 100) * heard.channels;
        const double level = vexatest::ToneAmplitude(at, 2048, heard.channels, 1336, kRate);
        if (c.heard) {
            EXPECT_EQ(vexatest::DominantTone(at, 2048, heard.channels, {697, 770, 852, 941}, kRate), 770);
            EXPECT_GT(level, 0.01);
        } else {
            EXPECT_LT(level, 0.0001);
        }
    }
}
