// Two tools/vexa-engine processes over UDP on loopback, the engine running
// end to end from device blocks to device blocks: ten minutes of L16 stereo
// that come back bit for bit at one latency, the mono input modes, the send
// delay; and a receiving driver fed the system's own L16 stream in real time
// by the test itself: talk-back, the recording by record mode, and the
// no-audio status with its alert tone. (A second driver would start seconds
// after the receiver's clock on a loaded machine.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EngineDriverPeer.h"
#include "PacedSender.h"
#include "PeerProcess.h"
#include "ReceivedAudio.h"
#include "RtpDatagram.h"
#include "ToneAnalysis.h"
#include "WaveFiles.h"

using drivertest::RunDriver;
using drivertest::StatValue;

namespace {

constexpr int kRate = 48000;
constexpr double kFull = 2147483647.0;

using Receiver = drivertest::ListeningDriver;

std::string l16Station(const std::string& dir, const std::string& mode = "stereo") {
    return receivetest::WriteStation(dir, "l16", "rtp", "L16", mode, kRate, mode == "mono" ? 768000 : 1536000);
}

// The system's own L16 stereo stream at 48 kHz (payload type 22, payload
// header 0xC9), as a driver sends it for station "l16": `seconds` of a tone
// at `hz` and `amplitude` on both channels, in packets of 10 ms.
constexpr int kStreamPacketFrames = 480;
std::vector<std::vector<uint8_t>> l16ToneStream(double seconds, double hz, double amplitude) {
    constexpr int kOwnPayloadType = 22;
    constexpr int kL16Stereo48k = 0xC9;
    const std::vector<double> tone = vexatest::makeSine(static_cast<int>(seconds * kRate), kRate, hz, amplitude);
    std::vector<int16_t> stereo;
    stereo.reserve(tone.size() * 2);
    for (double v : tone) stereo.insert(stereo.end(), 2, static_cast<int16_t>(std::lround(v * 32767)));
    rtptest::Rtp first;
    first.payloadType = kOwnPayloadType;
    return rtptest::L16Packets(stereo, 2, kStreamPacketFrames, first, kL16Stereo48k);
}

// Sends `stream` in real time to the started receiver `rx` as soon as it
// plays into `played` (its engine runs); false when it does not.
bool streamTo(rtptest::PacedSender& sender, const Receiver& rx, const std::string& played,
              std::vector<std::vector<uint8_t>> stream) {
    return drivertest::WaitForPlayOut(played, 0.2) &&
           sender.start(rx.port, std::move(stream), static_cast<double>(kStreamPacketFrames) / kRate);
}

// Sends a tone of `seconds` at 1 kHz and a quarter of full scale to the
// started receiver `rx`, which then finishes.
void streamToneTo(Receiver& rx, const std::string& played, double seconds) {
    rtptest::PacedSender sender;
    ASSERT_TRUE(streamTo(sender, rx, played, l16ToneStream(seconds, 1000, 0.25))) << rx.output();
    sender.wait();
    ASSERT_EQ(rx.finish(), 0) << rx.output();
}

// Stereo 16-bit samples, left at `left` Hz and right at `right` Hz, both at
// `amplitude`, followed by `silence` seconds of silence.
std::vector<int32_t> twoTones(double seconds, double left, double right, double amplitude, double silence = 0.5) {
    const int frames = static_cast<int>(seconds * kRate);
    std::vector<int32_t> out(static_cast<size_t>(frames + silence * kRate) * 2, 0);
    const std::vector<int32_t> l = vexatest::SineSamples(frames, 1, kRate, left, amplitude);
    const std::vector<int32_t> r = vexatest::SineSamples(frames, 1, kRate, right, amplitude);
    for (int f = 0; f < frames; ++f) {
        out[2 * f] = l[f];
        out[2 * f + 1] = r[f];
    }
    return out;
}

double level(const receivetest::PlayedAudio& a, int channel, double hz, double fromSeconds, int frames = 16384) {
    const size_t at = static_cast<size_t>(fromSeconds * a.rate) * a.channels + channel;
    if (at + static_cast<size_t>(frames) * a.channels > a.samples.size()) return -1;
    return vexatest::ToneAmplitude(a.samples.data() + at, frames, a.channels, hz, a.rate);
}

// In the stereo WAVE file `played`, half a second after the sound starts,
// the 500 Hz tone stands at `at500` and the 1300 Hz tone at `at1300` in both
// channels.
void expectTwoToneLevels(const std::string& played, double at500, double at1300) {
    receivetest::PlayedAudio a;
    ASSERT_TRUE(receivetest::ReadPlayedWav(played, a));
    ASSERT_EQ(a.channels, 2);
    size_t first = 0;
    while (first < a.samples.size() && a.samples[first] == 0) ++first;
    const double at = static_cast<double>(first / 2) / a.rate + 0.5;
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_NEAR(level(a, ch, 500, at), at500, 0.01) << ch;
        EXPECT_NEAR(level(a, ch, 1300, at), at1300, 0.01) << ch;
    }
}

// The median level of `hz` over windows of 4096 frames from `from` to `to` seconds.
double medianLevel(const receivetest::PlayedAudio& a, int channel, double hz, double from, double to) {
    std::vector<double> levels;
    for (double at = from; at + 4096.0 / a.rate <= to; at += 4096.0 / a.rate) levels.push_back(level(a, channel, hz, at, 4096));
    if (levels.empty()) return -1;
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    return levels[levels.size() / 2];
}

// The noise of the long run: odd 16-bit values (never 0) from a linear
// congruential generator, so that the first sound in the output marks the
// first input frame.
struct Noise {
    uint32_t x = 12345;
    int16_t next() {
        x = x * 1103515245u + 12345u;
        return static_cast<int16_t>((static_cast<int32_t>((x >> 8) & 0x7FFF) - 16384) | 1);
    }
};

void putLe(std::FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

// A 16-bit stereo WAVE file of `frames` noise frames and `silentFrames`
// silent ones, written as it is generated.
bool writeNoiseWav(const std::string& path, int64_t frames, int64_t silentFrames) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint32_t dataBytes = static_cast<uint32_t>((frames + silentFrames) * 4);
    std::fputs("RIFF", f);
    putLe(f, 36 + dataBytes, 4);
    std::fputs("WAVEfmt ", f);
    putLe(f, 16, 4);
    putLe(f, 1, 2);
    putLe(f, 2, 2);
    putLe(f, kRate, 4);
    putLe(f, kRate * 4, 4);
    putLe(f, 4, 2);
    putLe(f, 16, 2);
    std::fputs("data", f);
    putLe(f, dataBytes, 4);
    Noise noise;
    std::vector<int16_t> chunk;
    for (int64_t done = 0; done < frames + silentFrames;) {
        const int64_t n = std::min<int64_t>(65536, frames + silentFrames - done);
        chunk.assign(static_cast<size_t>(n) * 2, 0);
        for (int64_t i = 0; i < n; ++i)
            if (done + i < frames) {
                chunk[2 * i] = noise.next();
                chunk[2 * i + 1] = noise.next();
            }
        std::fwrite(chunk.data(), 2, chunk.size(), f);  // little-endian host
        done += n;
    }
    return std::fclose(f) == 0;
}

// Reads a 32-bit stereo WAVE file the driver wrote, block by block.
class WavReader {
public:
    explicit WavReader(const std::string& path) : f(std::fopen(path.c_str(), "rb")) {
        uint8_t header[44];
        ok = f && std::fread(header, 1, sizeof header, f) == sizeof header && std::memcmp(header + 36, "data", 4) == 0 &&
             header[22] == 2 && header[34] == 32;
    }
    ~WavReader() {
        if (f) std::fclose(f);
    }
    bool good() const { return ok; }
    // Up to `frames` frames; returns how many were read.
    size_t read(std::vector<int32_t>& block, size_t frames) {
        block.resize(frames * 2);
        return std::fread(block.data(), 8, frames, f);
    }

private:
    std::FILE* f;
    bool ok = false;
};

// The input frame (of the noise) that the first non-silent frame of the
// played file is, when it is one of the first `within` frames; -1 when not.
// A receiver whose output began after its jitter buffer met its target (a
// loaded machine) trims the start before anything is heard.
int64_t firstHeardInputFrame(const std::string& played, int64_t within) {
    constexpr size_t kMatchFrames = 8;
    WavReader file(played);
    if (!file.good()) return -1;
    std::vector<int32_t> block, heard;
    for (size_t n; heard.size() < 2 * kMatchFrames && (n = file.read(block, 1 << 16)) > 0;) {
        for (size_t i = 0; i < n && heard.size() < 2 * kMatchFrames; ++i) {
            if (heard.empty() && block[2 * i] == 0 && block[2 * i + 1] == 0) continue;
            heard.push_back(block[2 * i]);
            heard.push_back(block[2 * i + 1]);
        }
    }
    if (heard.size() < 2 * kMatchFrames) return -1;
    Noise noise;
    std::vector<int32_t> input;
    for (int64_t f = 0; f < (within + static_cast<int64_t>(kMatchFrames)) * 2; ++f) input.push_back(noise.next() * 65536);
    for (int64_t f = 0; f < within; ++f)
        if (std::equal(heard.begin(), heard.end(), input.begin() + 2 * f)) return f;
    return -1;
}

// A failed test keeps its files and says where (with `more` after), a
// passed one removes them.
void removeUnlessFailed(const std::string& dir, const std::string& more = std::string()) {
    if (::testing::Test::HasFailure())
        std::printf("files kept in %s\n%s", dir.c_str(), more.c_str());
    else
        vexatest::runCommand("rm -rf '" + dir + "'");
}

}  // namespace

// Ten minutes of noise in L16 stereo at 48 kHz, the sender at five times
// real time and the receiver playing as fast as the stream arrives: every
// input frame comes out of the receiver's output device as it went in
// (16-bit values in the top bits), all at one latency, and the silence
// after it stays silent. A receiver that starts playing late on a loaded
// machine may trim whole packets at the start, before anything is heard;
// from the first frame heard on nothing is missing. (A sender that is
// faster than the receiver can play, as one at ten times real time is on a
// fully loaded machine, fills the receiver's socket until datagrams are
// lost.)
TEST(EngineLoopback, TenMinutesComeBackBitExactAtOneLatency) {
    const std::string dir = vexatest::makeTempDir("vexa-loop10");
    const int64_t frames = 600LL * kRate;
    const int64_t silent = kRate;
    ASSERT_TRUE(writeNoiseWav(dir + "/in.wav", frames, silent));
    const std::string stations = l16Station(dir);
    Receiver rx;
    ASSERT_TRUE(rx.start(dir, {"--stations", stations, "--station", "l16", "--fast", "--seconds", "603",
                               "--device-output", dir + "/out.wav"}));
    std::string out;
    ASSERT_EQ(RunDriver({"--stations", stations, "--station", "l16", "--input", dir + "/in.wav", "--pace", "5", "--stats",
                         "--send-to", rx.sendTo()},
                        &out),
              0)
        << out;
    EXPECT_EQ(StatValue(out, "worker_dropped"), 0) << out;
    ASSERT_EQ(rx.finish(), 0) << rx.output();
    const std::string stats = rx.output();
    EXPECT_EQ(StatValue(stats, "lost_packets"), 0) << stats;
    EXPECT_EQ(StatValue(stats, "seq_errors"), 0) << stats;

    const int64_t packetFrames = StatValue(out, "block_frames");
    ASSERT_GT(packetFrames, 0) << out;
    const int64_t trimmed = firstHeardInputFrame(dir + "/out.wav", kRate / 2);
    ASSERT_GE(trimmed, 0) << "the first frame heard is none of the input's first half second";
    EXPECT_EQ(trimmed % packetFrames, 0) << "trimmed by " << trimmed << " frames";
    WavReader played(dir + "/out.wav");
    ASSERT_TRUE(played.good());
    std::vector<int32_t> block;
    Noise noise;
    for (int64_t k = 0; k < 2 * trimmed; ++k) noise.next();
    int64_t latency = -1;  // output frames before the first frame heard
    int64_t position = 0;  // output frames read
    int64_t compared = 0, mismatched = 0, firstMismatch = -1, noisyTail = 0;
    for (size_t n; (n = played.read(block, 1 << 16)) > 0; position += static_cast<int64_t>(n)) {
        for (size_t i = 0; i < n; ++i) {
            const int32_t left = block[2 * i], right = block[2 * i + 1];
            if (latency < 0) {
                if (left == 0 && right == 0) continue;
                latency = position + static_cast<int64_t>(i);
            }
            const int64_t input = position + static_cast<int64_t>(i) - latency + trimmed;
            if (input < frames) {
                const int32_t wantLeft = noise.next() * 65536, wantRight = noise.next() * 65536;
                if (left != wantLeft || right != wantRight) {
                    if (firstMismatch < 0) firstMismatch = input;
                    ++mismatched;
                }
                ++compared;
            } else if (left != 0 || right != 0) {
                ++noisyTail;
            }
        }
    }
    ASSERT_GE(latency, 0) << "nothing came out";
    EXPECT_EQ(compared, frames - trimmed) << "latency " << latency << ", output frames " << position;
    EXPECT_EQ(mismatched, 0) << "first at input frame " << firstMismatch << ", latency " << latency;
    EXPECT_EQ(noisyTail, 0);
    removeUnlessFailed(dir, stats);
}

// A two-channel input with different tones left and right feeds a mono
// stream by the mono input mode: left, right, or both at half level.
TEST(EngineLoopback, MonoInputModes) {
    struct Case {
        int mode;
        double left, right;  // expected levels of the 500 Hz and 1300 Hz tones
    };
    const Case cases[] = {{0, 0.4, 0.0}, {1, 0.4, 0.0}, {2, 0.0, 0.4}, {3, 0.2, 0.2}};
    const std::string dir = vexatest::makeTempDir("vexa-mono");
    ASSERT_TRUE(vexatest::WriteWave(dir + "/in.wav", 2, 16, twoTones(2.0, 500, 1300, 0.4), kRate));
    const std::string stations = l16Station(dir, "mono");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mono input mode " << c.mode);
        Receiver rx;
        const std::string played = dir + "/out" + std::to_string(c.mode) + ".wav";
        ASSERT_TRUE(rx.start(dir, {"--stations", stations, "--station", "l16", "--fast", "--seconds", "3",
                                   "--device-output", played}));
        std::string out;
        ASSERT_EQ(RunDriver({"--stations", stations, "--station", "l16", "--input", dir + "/in.wav", "--fast",
                             "--mono-input", std::to_string(c.mode), "--send-to", rx.sendTo()},
                            &out),
                  0)
            << out;
        ASSERT_EQ(rx.finish(), 0) << rx.output();
        expectTwoToneLevels(played, c.left, c.right);
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// A plain send writes what its play-out entry returns (--output) and what
// its device plays (--device-output), each as long as its input, while the
// stream still goes out; a file that cannot be written fails the send.
TEST(EngineLoopback, SendWritesItsOutputFiles) {
    const std::string dir = vexatest::makeTempDir("vexa-sendout");
    ASSERT_TRUE(vexatest::WriteWave(dir + "/in.wav", 2, 16, twoTones(2.0, 500, 1300, 0.4), kRate));
    const int64_t inputFrames = static_cast<int64_t>(2.5 * kRate);
    const std::string stations = l16Station(dir);
    struct Case {
        std::vector<std::string> files;  // option, file
        bool realTime;
    };
    const Case cases[] = {
        {{"--output", dir + "/out.wav"}, false},
        {{"--device-output", dir + "/device.wav"}, false},
        {{"--output", dir + "/out-rt.wav"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files[0] + (c.realTime ? " in real time" : " fast"));
        Receiver rx;
        ASSERT_TRUE(rx.start(dir, {"--stations", stations, "--station", "l16", "--fast", "--seconds", "4"}));
        std::vector<std::string> args{"--stations", stations, "--station", "l16", "--input", dir + "/in.wav",
                                      "--stats",    "--send-to", rx.sendTo(), c.files[0], c.files[1]};
        if (!c.realTime) args.push_back("--fast");
        std::string out;
        ASSERT_EQ(RunDriver(args, &out), 0) << out;
        EXPECT_GT(StatValue(out, "datagrams"), 0) << out;
        ASSERT_EQ(rx.finish(), 0) << rx.output();
        receivetest::PlayedAudio played;
        ASSERT_TRUE(receivetest::ReadPlayedWav(c.files[1], played));
        EXPECT_EQ(played.rate, kRate);
        EXPECT_EQ(played.channels, 2);
        // In real time the output may stop a block short of the capture.
        if (c.realTime) {
            EXPECT_GT(played.frames(), inputFrames - kRate / 10);
            EXPECT_LE(played.frames(), inputFrames);
        } else {
            EXPECT_EQ(played.frames(), inputFrames);
        }
    }
    for (const std::string option : {"--output", "--device-output"}) {
        std::string out;
        EXPECT_EQ(RunDriver({"--stations", stations, "--station", "l16", "--input", dir + "/in.wav", "--fast",
                             "--send-to", "127.0.0.1:9", option, "/nonexistent-folder/x.wav"},
                            &out),
                  1)
            << option << "\n" << out;
        EXPECT_NE(out.find("cannot write /nonexistent-folder/x.wav"), std::string::npos) << out;
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// A process that sends to itself while it listens takes its input as
// --mono-input says too: the right channel alone, or both mixed, reaches
// both channels of what it hears.
TEST(EngineLoopback, MonoInputModesOfAProcessHearingItself) {
    struct Case {
        int mode;
        double left, right;  // expected levels of the 500 Hz and 1300 Hz tones
    };
    const Case cases[] = {{2, 0.0, 0.4}, {3, 0.2, 0.2}};
    const std::string dir = vexatest::makeTempDir("vexa-monoself");
    ASSERT_TRUE(vexatest::WriteWave(dir + "/in.wav", 2, 16, twoTones(2.0, 500, 1300, 0.4), kRate));
    const std::string stations = l16Station(dir, "mono");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mono input mode " << c.mode);
        const int port = vexatest::freePort(vexatest::Proto::Udp);
        const std::string played = dir + "/out" + std::to_string(c.mode) + ".wav";
        std::string out;
        ASSERT_EQ(RunDriver({"--stations", stations, "--station", "l16", "--input", dir + "/in.wav", "--fast",
                             "--mono-input", std::to_string(c.mode), "--send-to", "127.0.0.1:" + std::to_string(port),
                             "--listen", std::to_string(port), "--output", played},
                            &out),
                  0)
            << out;
        expectTwoToneLevels(played, c.left, c.right);
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}

namespace {

// The frame of the first sample at or above `threshold` (fraction of full
// scale) on channel 0 from `from` on; -1 when none.
int64_t onset(const receivetest::PlayedAudio& a, double threshold, int64_t from = 0) {
    for (int64_t f = from; f < a.frames(); ++f)
        if (std::abs(static_cast<double>(a.samples[static_cast<size_t>(f) * a.channels])) >= threshold * kFull) return f;
    return -1;
}

// A click of 1 kHz, 20 ms at half scale, at 1.0 s of 3 s of stereo.
std::vector<int32_t> click() {
    std::vector<int32_t> out(static_cast<size_t>(3 * kRate) * 2, 0);
    const std::vector<int32_t> burst = vexatest::SineSamples(kRate / 50, 2, kRate, 1000, 0.5);
    std::copy(burst.begin(), burst.end(), out.begin() + 2 * kRate);
    return out;
}

}  // namespace

// Option 15 of 96000 samples delays the sent stereo stream by 48000 frames;
// the DTMF tone is added after the delay. A key at 0.5 s and a click at
// 1.0 s of the input: the sender's recording of its sent audio has the
// click one second late to the frame, the receiver hears the click 1.5 s
// after the key (measured within its own output, so the start of either
// process does not count), and the sender's own headphones hear the click
// undelayed. The key starts with the first capture block at or after 0.5 s;
// the recording starts once the stream runs, a few blocks after the capture
// on a loaded machine, which moves the key and the click in it alike.
TEST(EngineLoopback, SendDelayDelaysOnlyTheSentAudio) {
    const std::string dir = vexatest::makeTempDir("vexa-delay");
    receivetest::PlayedAudio input;
    input.channels = 2;
    input.rate = kRate;
    input.samples = click();
    const int64_t clickAt = onset(input, 0.2);
    ASSERT_TRUE(vexatest::WriteWave(dir + "/click.wav", 2, 16, input.samples, kRate));
    const std::string stations = l16Station(dir);
    Receiver rx;
    // The receiver plays the stream as it comes (--fast), however late a
    // loaded machine starts the sender.
    ASSERT_TRUE(rx.start(dir, {"--stations", stations, "--station", "l16", "--fast", "--seconds", "12",
                               "--device-output", dir + "/rx.wav"}));
    std::string out;
    constexpr int64_t kBlock = 256;
    ASSERT_EQ(RunDriver({"--stations", stations, "--station", "l16", "--input", dir + "/click.wav", "--seconds", "3",
                         "--block", std::to_string(kBlock), "--dtmf", "5,100,0.5", "--device-output",
                         dir + "/monitor.wav", "--record",
                         dir + "/sent.wav", "--option", "15=96000", "--stats", "--send-to", rx.sendTo()},
                        &out),
              0)
        << out;
    ASSERT_EQ(rx.finish(), 0) << rx.output();
    receivetest::PlayedAudio sent, monitor, received;
    ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/sent.wav", sent));
    ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/monitor.wav", monitor));
    ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/rx.wav", received));
    // The key, then (after its 4800 frames) the click.
    const int64_t afterKey = 4800 + kRate / 50;
    const int64_t keyCaptured = (kRate / 2 + kBlock - 1) / kBlock * kBlock;
    const int64_t keySent = onset(sent, 0.2);
    ASSERT_GE(keySent, 0);
    EXPECT_LE(keySent, keyCaptured) << "the recording starts before the capture";
    EXPECT_GT(keySent, keyCaptured - kRate / 2) << "the recording starts half a second after the capture";
    EXPECT_EQ(onset(sent, 0.2, keySent + afterKey) - keySent, clickAt + kRate - keyCaptured);
    const int64_t keyHeard = onset(received, 0.2);
    ASSERT_GT(keyHeard, 0);
    const int64_t clickHeard = onset(received, 0.2, keyHeard + afterKey);
    ASSERT_GT(clickHeard, 0);
    // As captured: the click a second late, the key at its capture block
    // (the recording's late start does not count here). Exact unless the
    // receive path corrected its latency in between, by a few blocks on a
    // loaded machine.
    EXPECT_NEAR(static_cast<double>(clickHeard - keyHeard), static_cast<double>(clickAt + kRate - keyCaptured),
                kRate / 20)
        << out << rx.output();
    // The headphones: the local key, then the click at its input time
    // within the monitor latency and some blocks of the device threads,
    // which a loaded machine paces unevenly; the delayed click would come
    // a second later.
    const int64_t keyLocal = onset(monitor, 0.2);
    ASSERT_GT(keyLocal, 0);
    EXPECT_NEAR(static_cast<double>(onset(monitor, 0.2, keyLocal + afterKey)), kRate, kRate / 5);
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// Talk-back at 9 s of the play-out: the received tone is muted for the
// fixed jitter buffer (100 ms) plus 250 ms, 16800 frames, counted in whole
// output blocks. (The tone starts once the receiver plays; it may still
// start up to 8 s late.)
TEST(EngineLoopback, TalkbackMutesTheReceivedAudio) {
    constexpr int kTalkbackSeconds = 9;
    const std::string dir = vexatest::makeTempDir("vexa-talk");
    const std::string stations = l16Station(dir);
    Receiver rx;
    ASSERT_TRUE(rx.start(dir, {"--stations", stations, "--station", "l16", "--seconds",
                               std::to_string(kTalkbackSeconds + 4), "--device-output", dir + "/out.wav", "--talkback",
                               std::to_string(kTalkbackSeconds) + "=0"}));
    streamToneTo(rx, dir + "/out.wav", kTalkbackSeconds + 4);
    if (HasFatalFailure()) return;
    receivetest::PlayedAudio a;
    ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/out.wav", a));
    // The longest run of silence after the tone has started.
    const int64_t start = onset(a, 0.1);
    ASSERT_GT(start, 0);
    ASSERT_LT(start, (kTalkbackSeconds - 1) * kRate) << "the sender started too late";
    int64_t longest = 0, run = 0, runStart = 0, longestStart = 0;
    for (int64_t f = start; f < (kTalkbackSeconds + 1) * kRate; ++f) {
        const bool silent = a.samples[static_cast<size_t>(f) * 2] == 0 && a.samples[static_cast<size_t>(f) * 2 + 1] == 0;
        if (silent && run++ == 0) runStart = f;
        if (!silent) run = 0;
        if (run > longest) {
            longest = run;
            longestStart = runStart;
        }
    }
    // 65 blocks of 256 frames, give or take a zero crossing at either end.
    EXPECT_GE(longest, 16800 - 256 - 4);
    EXPECT_LE(longest, 16800 + 4);
    // The time counts the blocks of the play-out entry; the device also
    // plays the blocks before the engine takes over, more of them on a
    // loaded machine (up to 50 ms here).
    EXPECT_GE(longestStart, kTalkbackSeconds * kRate - 4);
    EXPECT_LE(longestStart, kTalkbackSeconds * kRate + 256 + kRate / 20);
    // The tone is back after the talk-back (in most windows: a held-up
    // device thread may leave a gap in one).
    EXPECT_NEAR(medianLevel(a, 0, 1000, kTalkbackSeconds + 0.5, kTalkbackSeconds + 1.5), 0.25, 0.01);
    removeUnlessFailed(dir);
}

// The sent-side recording by record mode, at a receiver whose own input is
// a 500 Hz tone while a 1 kHz tone arrives from the sender (both at a
// quarter of full scale). The levels are the medians of windows over 5 s
// that begin a second after the first received sound, found in the
// receiver's play-out (--output), whose frames keep within a fraction of a
// second of the recording's (the received sound shows about a tenth of a
// second later there): however late a loaded machine lets the stream
// begin, the windows lie within it. Two receivers at a time, each sent its
// stream as soon as it plays: more sanitizer-built drivers at once starve
// each other on two cores.
TEST(EngineLoopback, RecordModes) {
    struct Case {
        int mode;
        int channels;
        double own[2], received[2];  // levels per recorded channel
    };
    const Case cases[] = {
        {0, 2, {0.25, 0.25}, {0, 0}},           {1, 2, {0.125, 0.125}, {0.125, 0.125}},
        {2, 2, {0, 0}, {0.25, 0.25}},           {3, 2, {0.125, 0.125}, {0.125, 0.125}},
        {4, 2, {0.25, 0}, {0, 0.25}},           {5, 2, {0.25, 0.25}, {0, 0}},
        {6, 2, {0.25, 0.25}, {0, 0}},           {7, 2, {0.25, 0.25}, {0, 0}},
    };
    constexpr size_t kReceiversAtOnce = 2;
    // The received tone; the windows from 1 s to 6 s after its first sound
    // leave a second at either end for the recording's offset. The receiver
    // runs long enough for a stream that begins up to 4 s late.
    constexpr double kFarSeconds = 7, kFrom = 1, kTo = 6, kReceiverSeconds = 11;
    const std::string dir = vexatest::makeTempDir("vexa-record");
    ASSERT_TRUE(drivertest::WriteToneWav(dir + "/own.wav", kRate, 2, kReceiverSeconds + 1, 500, 0.25));
    const std::string stations = l16Station(dir);
    for (size_t first = 0; first < std::size(cases); first += kReceiversAtOnce) {
        const size_t count = std::min(kReceiversAtOnce, std::size(cases) - first);
        std::vector<Receiver> receivers(count);
        std::vector<rtptest::PacedSender> senders(count);
        for (size_t k = 0; k < count; ++k) {
            const std::string m = std::to_string(cases[first + k].mode);
            ASSERT_TRUE(receivers[k].start(dir, {"--stations", stations, "--station", "l16", "--input",
                                                 dir + "/own.wav", "--seconds", std::to_string(kReceiverSeconds),
                                                 "--record", dir + "/rec" + m + ".wav", "--output",
                                                 dir + "/play" + m + ".wav", "--option", "8=" + m}))
                << "mode " << m;
            ASSERT_TRUE(streamTo(senders[k], receivers[k], dir + "/play" + m + ".wav",
                                 l16ToneStream(kFarSeconds, 1000, 0.25)))
                << "mode " << m << "\n" << receivers[k].output();
        }
        for (rtptest::PacedSender& sender : senders) sender.wait();
        for (size_t k = 0; k < count; ++k) {
            const Case& c = cases[first + k];
            SCOPED_TRACE(testing::Message() << "record mode " << c.mode);
            ASSERT_EQ(receivers[k].finish(), 0) << receivers[k].output();
            const std::string stats = receivers[k].output();
            const std::string m = std::to_string(c.mode);
            receivetest::PlayedAudio played, rec;
            ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/play" + m + ".wav", played));
            const int64_t heard = onset(played, 0.1);
            ASSERT_GE(heard, 0) << "nothing received\n" << stats;
            const double from = static_cast<double>(heard) / kRate + kFrom, to = static_cast<double>(heard) / kRate + kTo;
            // Separate files (mode 5): the sent side in ".out", the play-out in ".in".
            const std::string name = dir + "/rec" + m + (c.mode == 5 ? ".out" : "");
            ASSERT_TRUE(receivetest::ReadPlayedWav(name + ".wav", rec));
            ASSERT_EQ(rec.channels, c.channels);
            ASSERT_GE(rec.frames(), static_cast<int64_t>(to * kRate))
                << "the stream began " << static_cast<double>(heard) / kRate << " s into the receiver's run";
            // The sender's tone played all through the windows.
            EXPECT_NEAR(medianLevel(played, 0, 1000, from, to), 0.25, 0.01) << stats;
            for (int ch = 0; ch < c.channels; ++ch) {
                EXPECT_NEAR(medianLevel(rec, ch, 500, from, to), c.own[ch], 0.01) << ch << "\n" << stats;
                EXPECT_NEAR(medianLevel(rec, ch, 1000, from, to), c.received[ch], 0.01) << ch << "\n" << stats;
            }
            if (c.mode == 5) {
                receivetest::PlayedAudio in;
                ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/rec5.in.wav", in));
                for (int ch = 0; ch < in.channels; ++ch) {
                    EXPECT_NEAR(medianLevel(in, ch, 1000, from, to), 0.25, 0.01) << ch << "\n" << stats;
                    EXPECT_NEAR(medianLevel(in, ch, 500, from, to), 0, 0.01) << ch << "\n" << stats;
                }
            }
        }
    }
    removeUnlessFailed(dir);
}

// A sender's stream that stops: the receiver (which adopted the sender)
// plays its tone; then, with option 20 at 1 s, the 480 Hz alert sounds in
// the headphones for 500 ms once a second from a second after the stream's
// end, and with option 3 at 2 s the receive status turns to the no-audio
// time-out, which lets the sender go: the alert stops with it.
TEST(EngineLoopback, NoAudioStatusAndAlertToneAfterTheStreamStops) {
    const std::string dir = vexatest::makeTempDir("vexa-alert");
    const std::string stations = l16Station(dir);
    Receiver rx;
    ASSERT_TRUE(rx.start(dir, {"--stations", stations, "--station", "l16", "--seconds", "12", "--device-output",
                               dir + "/out.wav", "--option", "3=2", "--option", "20=1"}));
    streamToneTo(rx, dir + "/out.wav", 1.0);
    if (HasFatalFailure()) return;
    const std::string stats = rx.output();
    EXPECT_GT(StatValue(stats, "rx_result_0"), 0) << stats;
    EXPECT_GT(StatValue(stats, "rx_status_4"), 0) << stats;

    receivetest::PlayedAudio a;
    ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/out.wav", a));
    // Sounds separated by silence: the tone, then the beeps (half a second
    // apart). A loaded machine that holds up a device thread leaves gaps of
    // blocks within a sound, which delay the rest of it: a sound goes on
    // across a gap shorter than a quarter of a second, and its length is
    // that of its runs, each ending at a millisecond of silence (more than
    // the zeros of a zero crossing, less than a block).
    struct Sound {
        int64_t first, last, played;
    };
    std::vector<Sound> runs;
    int64_t quiet = kRate;  // silent frames since the last loud one
    for (int64_t f = 0; f < a.frames(); ++f) {
        if (a.samples[static_cast<size_t>(f) * 2] == 0) {
            ++quiet;
            continue;
        }
        if (quiet > kRate / 1000) {
            if (runs.empty() || f - runs.back().last > kRate / 4) runs.push_back({f, f, 0});
            runs.back().played += 1;
        } else {
            runs.back().played += quiet + 1;  // zero crossings within a run
        }
        runs.back().last = f;
        quiet = 0;
    }
    ASSERT_GE(runs.size(), 2u) << stats;
    EXPECT_EQ(vexatest::DominantTone(a.samples.data() + 2 * runs[0].first, 8192, 2, {400, 480, 1000}, kRate), 1000);
    // The alert sounds at the first and second second after the stream's
    // end; the time-out at the second ends it.
    EXPECT_LE(runs.size(), 3u) << stats;
    // The beeps follow the capture blocks, the output the play-out blocks:
    // two threads paced on their own, one of which a loaded machine may
    // hold up by some blocks.
    const double drift = kRate / 10;
    EXPECT_NEAR(static_cast<double>(runs[1].first - runs[0].last), kRate, 2 * drift);
    EXPECT_NEAR(static_cast<double>(runs[1].played), kRate / 2, 4);
    EXPECT_EQ(vexatest::DominantTone(a.samples.data() + 2 * runs[1].first, 8192, 2, {400, 480, 1000}, kRate), 480);
    if (runs.size() > 2) {
        // The next cycle starts at the capture block after the last one ended.
        EXPECT_GE(runs[2].first - runs[1].first, kRate);
        EXPECT_LE(runs[2].first - runs[1].first, kRate + drift);
    }
    removeUnlessFailed(dir);
}

// The driver's capture and play-out arguments: refused when malformed
// (exit 2), a recording that cannot be written fails the run (exit 1).
TEST(EngineLoopback, DriverArguments) {
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{"--seconds", "1", "--dtmf", "12A"}, 2},       {{"--seconds", "1", "--dtmf", "1,0"}, 2},
        {{"--seconds", "1", "--dtmf", ",100"}, 2},      {{"--seconds", "1", "--dtmf", "5,100,-1"}, 2},
        {{"--seconds", "1", "--talkback", "1=2"}, 2},   {{"--seconds", "1", "--talkback", "x=0"}, 2},
        {{"--seconds", "1", "--mono-input", "4"}, 2},   {{"--seconds", "1", "--pace", "0"}, 2},
        {{"--seconds", "1", "--pace", "5000"}, 2},      {{"--seconds", "1", "--device-output"}, 2},
        // The recorder makes a missing folder: one under a device cannot be.
        {{"--seconds", "0.2", "--record", "/dev/null/r.wav"}, 1},
        {{"--seconds", "0.2", "--device-output", "/nonexistent-folder/d.wav"}, 1},
        {{"--seconds", "0.2", "--dtmf", "*0#,50,0", "--talkback", "0.1=1", "--mono-input", "3", "--pace", "4"}, 0},
    };
    for (const Case& c : cases) {
        std::string out;
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        EXPECT_EQ(RunDriver(c.args, &out), c.code) << joined << "\n" << out;
    }
}
