// Every codec an Icecast or Shoutcast station may carry reaches a listener:
// the controller with the program's own settings connects the station to
// icecast2, the call button puts the studio's tone on air, and what ffmpeg
// pulls from the mount, as a listener's player would, is the tone at its
// level on both channels, under the content type of its framing (MPEG audio
// or ADTS AAC).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CodecCatalogue.h"
#include "IcecastPeer.h"
#include "ProgramConsole.h"
#include "ToneAnalysis.h"
#include "livelib.h"
#include "shoutlib.h"

using namespace ctltest;

namespace {

constexpr double kToneHz = 1000;
constexpr double kToneLevel = 0.5;
// Within a decibel of the studio's tone.
constexpr double kLevelLow = kToneLevel * 0.891;
constexpr double kLevelHigh = kToneLevel * 1.122;
// What a listener pulls; the last second of it is judged.
constexpr double kListenSeconds = 3;
constexpr int kPullRate = 48000;
constexpr int kStreamingWithinMs = 10000;

struct Carried {
    int codec;
    int channels;
    int rate;
    int bitrate;
    const char* contentType;
};

// Each codec the feed carries, at a rate of each of its rate families and
// at low and high bitrates of its lists.
const Carried kCarried[] = {
    {CODEC_MP2, 2, 48000, 128000, "audio/mpeg"},
    {CODEC_MP2, 2, 44100, 256000, "audio/mpeg"},
    {CODEC_MP2, 1, 24000, 64000, "audio/mpeg"},
    {CODEC_MP2_DUAL_MONO, 2, 48000, 192000, "audio/mpeg"},
    {CODEC_AAC_LC, 2, 48000, 128000, "audio/aacp"},
    {CODEC_AAC_LC, 1, 44100, 64000, "audio/aacp"},
    {CODEC_AAC_HE, 2, 48000, 64000, "audio/aacp"},
    {CODEC_AAC_HE, 1, 44100, 32000, "audio/aacp"},
    {CODEC_AAC_HEV2, 2, 48000, 32000, "audio/aacp"},
};

std::string nameOf(const Carried& c) {
    return std::string(GetEncoderCapabilities(c.codec, 0)->name) + " " + std::to_string(c.channels) + "ch " +
           std::to_string(c.rate) + " " + std::to_string(c.bitrate);
}

// The studio's tone at 44.1 and 48 kHz, the device rates of the stations.
VirtualDeviceConfig toneStudio() {
    VirtualDeviceConfig d = ctltest::toneStudio(kToneHz, kToneLevel);
    d.rates = {{44100, 44100}, {48000, 48000}};
    return d;
}

// The tone's amplitude on each of the stream's channels over the last
// second a listener of the mount pulled (decoded with the stream's own
// channel count: a mono stream spread over two channels would lose 3 dB
// in the decoder's mix); empty when less than a second came.
std::vector<double> heardTone(const shouttest::IcecastPeer& icecast, const std::string& mount, int channels) {
    const std::vector<int32_t> samples = icecast.pullAudio(mount, kListenSeconds, channels, kPullRate);
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    if (frames < static_cast<size_t>(kPullRate)) return {};
    const int32_t* last = samples.data() + (frames - kPullRate) * static_cast<size_t>(channels);
    std::vector<double> levels;
    for (int channel = 0; channel < channels; ++channel)
        levels.push_back(vexatest::ToneAmplitude(last + channel, kPullRate, channels, kToneHz, kPullRate));
    return levels;
}

// The server's status once it lists a source of that content type; what
// it last showed otherwise.
std::string statusWithType(const shouttest::IcecastPeer& icecast, ProgramConsole& program, const char* type) {
    std::string status;
    const std::string wanted = std::string("\"server_type\":\"") + type + "\"";
    program.console->pollUntil(
        [&] {
            status = icecast.statusJson();
            return status.find(wanted) != std::string::npos;
        },
        kStreamingWithinMs);
    return status;
}

// Streams the case to the station's server (the mount for Icecast), checks
// what a listener of `listenMount` hears and disconnects.
void expectHeardAtLevel(ProgramConsole& program, const shouttest::IcecastPeer& icecast, int protocol,
                        const Carried& c, const std::string& mount, const std::string& listenMount) {
    StationProfile s = streamStation(protocol, icecast.port());
    std::snprintf(s.mount, sizeof s.mount, "%s", mount.c_str());
    s.encoder = static_cast<int8_t>(c.codec);
    s.channels = static_cast<int8_t>(c.channels);
    s.sampleRate = c.rate;
    s.bitrate = c.bitrate;
    program.lib().NewProfile(&s);
    ASSERT_EQ(program.lib().Connect(true), QString());
    ASSERT_EQ(program.lib().Mic(true), QString());
    ASSERT_TRUE(program.console->pollUntil(
        [&] { return program.lib().m_engine && program.lib().m_engine->StreamStatus() == SHOUTLIB_STREAMING; },
        kStreamingWithinMs))
        << icecast.log();
    const std::string status = statusWithType(icecast, program, c.contentType);
    EXPECT_NE(status.find(std::string("\"server_type\":\"") + c.contentType + "\""), std::string::npos) << status;
    const std::vector<double> levels = heardTone(icecast, listenMount, c.channels);
    ASSERT_EQ(levels.size(), static_cast<size_t>(c.channels)) << "nothing a player could decode";
    for (int channel = 0; channel < c.channels; ++channel) {
        EXPECT_GE(levels[channel], kLevelLow) << "channel " << channel;
        EXPECT_LE(levels[channel], kLevelHigh) << "channel " << channel;
        std::printf("%s: channel %d heard at %.3f\n", nameOf(c).c_str(), channel, levels[channel]);
    }
    EXPECT_TRUE(program.console->boxes.empty());
    program.lib().Mic(false);
    EXPECT_EQ(program.lib().Connect(false), QString());
}

}  // namespace

TEST(StreamCodecs, EveryCarriedCodecReachesAnIcecastListenerAtLevel) {
    shouttest::IcecastOptions options;
    // A listener hears the stream from the moment it comes.
    options.burstSize = 0;
    shouttest::IcecastPeer icecast(options);
    ASSERT_TRUE(icecast.start()) << icecast.log();
    ProgramConsole program(toneStudio());
    int index = 0;
    for (const Carried& c : kCarried) {
        SCOPED_TRACE(nameOf(c));
        // A mount of its own: icecast2 may still hold the one before.
        const std::string mount = "/feed" + std::to_string(index++);
        expectHeardAtLevel(program, icecast, PROTOCOL_ICECAST, c, mount, mount);
    }
    EXPECT_EQ(icecast.complaints(), std::vector<std::string>{});
}

// A Shoutcast login carries the same framings (its ICY content type).
TEST(StreamCodecs, AShoutcastFeedCarriesMpegAudioAndAdtsAac) {
    for (const Carried& c : {kCarried[0], kCarried[6]}) {
        SCOPED_TRACE(nameOf(c));
        shouttest::IcecastOptions options;
        options.burstSize = 0;
        options.shoutcastMount = "/sc";
        shouttest::IcecastPeer icecast(options);
        ASSERT_TRUE(icecast.start()) << icecast.log();
        ProgramConsole program(toneStudio());
        expectHeardAtLevel(program, icecast, PROTOCOL_SHOUTCAST, c, std::string(), "/sc");
    }
}
