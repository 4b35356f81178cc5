// tools/vexa-engine against linphonec, a softphone nobody here wrote: what
// the driver prints of a call is what goes out. A G.722 station whose call
// linphone (G.722 off, as it ships) answers with PCMA prints and sends
// PCMA; an MP2 station in "force format" that takes linphone's call (an
// Opus, Speex and G.711 offer) prints and sends MPA under the number its
// answer gave it, never under the Opus number linphone offered.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CodecId.h"
#include "EngineDriverPeer.h"
#include "LinphonePeer.h"
#include "PeerProcess.h"
#include "WaitUntil.h"
#include "liveudp.h"

using drivertest::DriverPath;
using drivertest::StatText;
using drivertest::StatValue;
using drivertest::WriteToneWav;

namespace {

constexpr int kRate = 48000;
constexpr double kToneHz = 440;
constexpr double kAmplitude = 0.5;
constexpr double kLinphoneHz = 1000;
constexpr double kLinphoneSeconds = 60;
constexpr int kCallSeconds = 4;
constexpr int kDriverEndMs = 120000;

// The payload types of the driver's "rtp_sent_ptN=" lines.
std::vector<int> sentTypes(const std::string& output) {
    std::vector<int> types;
    std::istringstream lines(output);
    std::string line;
    const std::string key = "rtp_sent_pt";
    while (std::getline(lines, line))
        if (line.compare(0, key.size(), key) == 0) types.push_back(std::atoi(line.c_str() + key.size()));
    return types;
}

struct Sent {
    int codec;
    int payloadType;
    const char* encoding;
};

void expectSent(const std::string& output, const Sent& sent) {
    SCOPED_TRACE(output);
    EXPECT_EQ(StatValue(output, "call_up"), 1);
    EXPECT_EQ(StatValue(output, "send_codec"), sent.codec);
    EXPECT_EQ(StatValue(output, "payload_type"), sent.payloadType);
    EXPECT_EQ(StatText(output, "encoding"), sent.encoding);
    EXPECT_EQ(sentTypes(output), std::vector<int>{sent.payloadType});
    EXPECT_GT(StatValue(output, "rtp_sent_pt" + std::to_string(sent.payloadType)), 50);
}

class SoftphoneDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vexatest::haveProgram("linphonec"));
        ASSERT_TRUE(WriteToneWav(dir + "/tone.wav", kRate, 1, 1.0, kToneHz, kAmplitude));
        ASSERT_TRUE(WriteToneWav(dir + "/linphone.wav", kRate, 1, kLinphoneSeconds, kLinphoneHz, kAmplitude));
        ASSERT_TRUE(vexatest::writeFile(dir + "/stations.csv",
                                        "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate,Answer mode\n"
                                        "g722," + linphone.uri().substr(4) + ",nacip,G722,mono,48000,64000,symmetric\n"
                                        "mp2,waitforcall,nacip,MP2,stereo,48000,128000,force format\n"));
    }
    // linphone with its tone, as it ships otherwise.
    vexatest::LinphonePeer::Setup linphoneSetup(bool answers) const {
        vexatest::LinphonePeer::Setup setup;
        setup.answers = answers;
        setup.playFile = dir + "/linphone.wav";
        return setup;
    }
    void TearDown() override { vexatest::runCommand("rm -rf '" + dir + "'"); }
    // The driver's arguments for a call of the station (without the program).
    std::vector<std::string> driver(const std::string& station) const {
        return {"--stations", dir + "/stations.csv", "--station", station, "--local-ip", "127.0.0.1",
                "--input", dir + "/tone.wav", "--hangup-after", std::to_string(kCallSeconds), "--stats"};
    }

    std::string dir = vexatest::makeTempDir("vexa-softphone-driver");
    vexatest::LinphonePeer linphone;
};

}  // namespace

TEST_F(SoftphoneDriver, AG722CallAnsweredWithPcmaSendsAndPrintsPcma) {
    ASSERT_TRUE(linphone.start(linphoneSetup(true))) << linphone.log();
    std::vector<std::string> args = driver("g722");
    args.insert(args.end(), {"--call", linphone.uri()});
    std::string output;
    ASSERT_EQ(drivertest::RunDriver(args, &output), 0) << output;
    expectSent(output, Sent{CODEC_G711_A, 8, "PCMA"});
}

TEST_F(SoftphoneDriver, AForceFormatStationSendsAndPrintsItsOwnFormat) {
    ASSERT_TRUE(linphone.start(linphoneSetup(false))) << linphone.log();
    std::vector<std::string> args = driver("mp2");
    args.insert(args.begin(), DriverPath());
    args.push_back("--answer");
    vexatest::PeerProcess station;
    ASSERT_TRUE(station.start(args, dir + "/driver.out"));
    ASSERT_TRUE(vexatest::waitUntil([&] { return !StatText(station.log(), "sip_address").empty(); },
                                    drivertest::kDriverStartMs))
        << station.log();
    ASSERT_TRUE(linphone.call(StatText(station.log(), "sip_address")));
    EXPECT_EQ(station.wait(kDriverEndMs), 0) << station.log() << linphone.log();
    expectSent(station.log(), Sent{CODEC_MP2, 14, "MPA"});
    // Linphone's Opus reaches the engine, which refuses it as a payload
    // type the answer did not name; nothing of it is stored.
    EXPECT_GT(StatValue(station.log(), "rx_result_" + std::to_string(UDP_RESULT_FOREIGN_PAYLOAD)), 0) << station.log();
    EXPECT_EQ(StatValue(station.log(), "rx_result_" + std::to_string(UDP_RESULT_STORED)), -1) << station.log();
}
