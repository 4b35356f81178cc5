// ffmpeg receives the streams tools/vexa-engine (or, for a SIP station, the
// engine itself) sends, described to it by an SDP file, and decodes the
// tone at the right frequency and level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CodecId.h"
#include "EngineDriverPeer.h"
#include "EngineToneSender.h"
#include "PeerProcess.h"
#include "StationProtocol.h"
#include "ToneAnalysis.h"

using drivertest::RunDriver;
using drivertest::WriteToneWav;
using vexatest::PeerProcess;

namespace {

constexpr double kToneHz = 1000;
constexpr double kAmplitude = 0.5;  // -6 dBFS

struct FfmpegCase {
    const char* name;
    const char* protocol;
    const char* codec;
    const char* mode;
    int rate;            // station and input rate
    int bitrate;
    const char* media;   // SDP media payload list and attributes
    int outRate;         // rate ffmpeg decodes to
    int outChannels;
    double toleranceDb;
};

constexpr int kPortAttempts = 5;
constexpr int kStartTimeoutMs = 30000;  // ffmpeg starts slowly on a loaded machine

double dB(double ratio) { return 20 * std::log10(ratio); }

// Sends the case's station through tools/vexa-engine, or with `inProcess`
// that send through an engine of this process.
void receiveAndCheck(const FfmpegCase& c, const sendtest::ToneSend* inProcess = nullptr) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(vexatest::haveProgram("ffmpeg")) << "ffmpeg is a required test peer";
    std::string dir = vexatest::makeTempDir("vexa-ffrx");
    std::string csv = "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n" + std::string(c.name) +
                      ",127.0.0.1:9," + c.protocol + "," + c.codec + "," + c.mode + "," + std::to_string(c.rate) +
                      "," + std::to_string(c.bitrate) + "\n";
    vexatest::writeFile(dir + "/stations.csv", csv);
    ASSERT_TRUE(WriteToneWav(dir + "/tone.wav", c.rate, 2, 4.0, kToneHz, kAmplitude));

    // ffmpeg listens on the port of the SDP (and the next one for RTCP); a
    // port another program took meanwhile makes it end at once, and it is
    // started again on another port.
    PeerProcess ffmpeg;
    int port = 0;
    for (int attempt = 0; attempt < kPortAttempts && port == 0; ++attempt) {
        const int candidate = vexatest::freePort(vexatest::Proto::Udp);
        const std::string sdp = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=vexa\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                                std::to_string(candidate) + " RTP/AVP " + c.media + "\r\n";
        vexatest::writeFile(dir + "/stream.sdp", sdp);
        ASSERT_TRUE(ffmpeg.start({"ffmpeg", "-v", "warning", "-nostdin", "-y", "-protocol_whitelist", "file,udp,rtp",
                                  "-reorder_queue_size", "0", "-i", dir + "/stream.sdp", "-t", "2", "-f", "s32le",
                                  "-ar", std::to_string(c.outRate), "-ac", std::to_string(c.outChannels),
                                  dir + "/out.raw"},
                                 dir + "/ffmpeg.log"));
        if (ffmpeg.waitUntilHolding(candidate, vexatest::Proto::Udp, kStartTimeoutMs))
            port = candidate;
        else
            ffmpeg.stop();
    }
    ASSERT_NE(0, port) << ffmpeg.log();
    if (inProcess) {
        sendtest::ToneSend send = *inProcess;
        send.udpPort = port;
        EXPECT_FALSE(sendtest::SendToneThroughEngine(send).empty());
    } else {
        std::string out;
        ASSERT_EQ(RunDriver({"--stations", dir + "/stations.csv", "--station", c.name, "--input", dir + "/tone.wav",
                             "--send-to", "127.0.0.1:" + std::to_string(port)},
                            &out),
                  0)
            << out;
    }
    ffmpeg.wait(15000);
    ffmpeg.stop();

    std::string raw = vexatest::readFile(dir + "/out.raw");
    std::vector<int32_t> samples(raw.size() / 4);
    std::memcpy(samples.data(), raw.data(), samples.size() * 4);
    int frames = static_cast<int>(samples.size()) / c.outChannels;
    ASSERT_GT(frames, c.outRate) << ffmpeg.log();
    // The level of the tone in windows of 0.1 s; windows that a loaded
    // machine left without audio (late start, lost datagrams) are left out.
    int window = c.outRate / 10;
    for (int ch = 0; ch < c.outChannels; ++ch) {
        std::vector<double> levels;
        for (int from = 0; from + window <= frames; from += window) {
            const int32_t* w = samples.data() + static_cast<long>(from) * c.outChannels + ch;
            double level = vexatest::ToneAmplitude(w, window, c.outChannels, kToneHz, c.outRate);
            if (dB(level / kAmplitude) < -20) continue;
            EXPECT_EQ(vexatest::DominantTone(w, window, c.outChannels, {250, 500, 1000, 2000, 3000}, c.outRate), kToneHz)
                << "channel " << ch << " at frame " << from;
            levels.push_back(dB(level / kAmplitude));
        }
        ASSERT_GE(levels.size(), 10u) << "channel " << ch << " " << ffmpeg.log();
        std::sort(levels.begin(), levels.end());
        double median = levels[levels.size() / 2];
        EXPECT_NEAR(median, 0.0, c.toleranceDb) << "channel " << ch << " " << ffmpeg.log();
        ::testing::Test::RecordProperty(std::string("level_db_") + std::to_string(ch), std::to_string(median));
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}

}  // namespace

TEST(SendPathFfmpeg, L16StaticStereo44k) {
    receiveAndCheck({"l16s", "rtp", "L16", "stereo", 44100, 1411200, "10", 44100, 2, 0.05});
}

TEST(SendPathFfmpeg, L16StaticMono44k) {
    receiveAndCheck({"l16m", "rtp", "L16", "mono", 44100, 705600, "11", 44100, 1, 0.05});
}

// On the SIP transports L16 goes out with a dynamic payload type and no
// payload header; the SDP names it.
// (A SIP station's stream goes only where its call negotiates: the engine's
// stream is sent from this process, in real time.)
TEST(SendPathFfmpeg, L16DynamicWithSdp) {
    sendtest::ToneSend send;
    send.protocol = PROTOCOL_SIP;
    send.codec = CODEC_L16;
    send.channels = 2;
    send.bitrate = 1536000;
    send.rate = 48000;
    send.seconds = 4.0;
    send.frequency = kToneHz;
    send.amplitude = kAmplitude;
    send.realTime = true;
    receiveAndCheck({"l16d", "sip", "L16", "stereo", 48000, 1536000, "97\r\na=rtpmap:97 L16/48000/2", 48000, 2, 0.05},
                    &send);
}

TEST(SendPathFfmpeg, G711MuLaw) {
    receiveAndCheck({"pcmu", "rtp", "G711-u", "mono", 48000, 64000, "0", 8000, 1, 0.5});
}

TEST(SendPathFfmpeg, G711ALaw) {
    receiveAndCheck({"pcma", "rtp", "G711-A", "mono", 48000, 64000, "8", 8000, 1, 0.5});
}

TEST(SendPathFfmpeg, G722) {
    receiveAndCheck({"g722", "rtp", "G722", "mono", 48000, 64000, "9", 16000, 1, 0.5});
}

TEST(SendPathFfmpeg, Mp2PayloadType14) {
    receiveAndCheck({"mp2", "rtp", "MP2", "stereo", 48000, 256000, "14", 48000, 2, 0.5});
}
