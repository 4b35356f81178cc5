// The multicast receiver joins its group until hang-up and plays what
// ffmpeg sends to the group, inside a network namespace whose loopback
// link carries multicast.
#include <gtest/gtest.h>

#include "AudioSystem.h"
#include "CodecId.h"
#include "ControllerFixture.h"
#include "NetNamespace.h"
#include "StationProtocol.h"
#include "ToneAnalysis.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"
#include "StudioChannels.h"

using namespace ctltest;
using vexatest::PeerProcess;

namespace {
bool groupJoined(const NetNamespace& ns, const char* group) {
    std::string out;
    vexatest::runCommand("ip -n " + ns.name() + " maddr show dev lo", &out);
    return out.find(group) != std::string::npos;
}
}  // namespace

TEST(Multicast, JoinsUntilHangUpAndPlaysTheGroupsStream) {
    VirtualDeviceConfig d = vexatest::studioDevice();
    VirtualAudioBackend* backend = vexatest::installStudio(d);

    NetNamespace ns;
    ASSERT_TRUE(ns.ok());
    ASSERT_TRUE(ns.ip("link set lo multicast on"));
    ASSERT_TRUE(ns.ip("route add 224.0.0.0/4 dev lo"));
    const int port = vexatest::freePort(vexatest::Proto::Udp);
    const std::string group = "239.255.0.1";

    Controller c;
    c.lib.Input = vexatest::studioChannels();
    c.lib.Output = vexatest::studioChannels();
    const std::string text = group + ":" + std::to_string(port);
    StationProfile s = makeStation(text.c_str(), PROTOCOL_MULTICAST_RECEIVER, CODEC_G722);
    s.sampleRate = 16000;
    c.choose(s);

    const std::string dir = vexatest::makeTempDir("vexa-ctl-mcast");
    PeerProcess ffmpeg;
    ns.run([&] {
        ASSERT_EQ(c.lib.Connect(true), QString());
        EXPECT_TRUE(c.lib.m_receiveAlways.load());
        EXPECT_TRUE(c.sawCall(QString(), CALLCODE_CONNECTING));
        EXPECT_TRUE(groupJoined(ns, group.c_str()));
        ASSERT_TRUE(ffmpeg.start({"ip", "netns", "exec", ns.name(), "ffmpeg", "-nostdin", "-loglevel", "error", "-re",
                                  "-f", "lavfi", "-i", "sine=frequency=1000:duration=60", "-ac", "1", "-ar", "16000",
                                  "-c:a", "g722", "-f", "rtp", "-payload_type", "9",
                                  "rtp://" + group + ":" + std::to_string(port) + "?ttl=1"},
                                 dir + "/ffmpeg.log"));
        const bool plays = waitFor(
            [&] {
                int channels = 0;
                const std::vector<int32_t> out = backend->capturedOutput("Studio", &channels);
                if (channels <= 0 || out.size() / channels < 16384) return false;
                std::vector<double> left;
                for (size_t f = out.size() / channels - 16384; f < out.size() / channels; ++f)
                    left.push_back(out[f * channels]);
                return vexatest::fitSine(left, 48000, 1000.0).amplitude > 1e7;
            },
            30000);
        EXPECT_TRUE(plays) << ffmpeg.log();
        EXPECT_TRUE(groupJoined(ns, group.c_str())) << "still a member while connected";
        EXPECT_EQ(c.lib.Connect(false), QString());
        EXPECT_FALSE(groupJoined(ns, group.c_str())) << "left at hang-up";
    });
    ffmpeg.stop();
}
