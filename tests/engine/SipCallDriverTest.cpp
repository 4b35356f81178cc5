// Two tools/vexa-engine processes registered with kamailio call each other
// as the controller would: the caller's codec is negotiated (the called
// side follows it), the call is answered, RTP of the negotiated payload
// type flows both ways from and to the ports the SDP named, and each side
// plays out the other's tone.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EngineDriverPeer.h"
#include "KamailioPeer.h"
#include "PeerProcess.h"
#include "ReceivedAudio.h"

using drivertest::DriverPath;
using drivertest::RunDriver;
using drivertest::WriteToneWav;

namespace {

constexpr double kCallerHz = 1000;
constexpr double kCalleeHz = 440;
constexpr double kAmplitude = 0.5;

std::string kamailioConfig() { return vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg"; }

// The "key=value" lines of a driver's output (the first of each key).
std::map<std::string, std::string> values(const std::string& output) {
    std::map<std::string, std::string> out;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && line.find(' ') > eq) out.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

long long number(const std::map<std::string, std::string>& v, const std::string& key) {
    auto it = v.find(key);
    return it == v.end() ? -1 : std::stoll(it->second);
}

struct CallCase {
    const char* name;
    const char* encoder;    // the caller's station
    int codec;              // both send codecs after the answer
    const char* encoding;   // the payload's encoding name
    int payloadType;
    double toleranceDb;     // of the played tone's level
    bool registerFirst;     // --register; without it the call registers first by itself
    bool calleeHangsUp;     // the called side ends the call, else the caller
};

// What one side played from the moment its call was up: the peer's tone
// at its level, and nothing of its own.
void expectPlayed(const std::string& path, double heardHz, double ownHz, double toleranceDb) {
    SCOPED_TRACE(path);
    receivetest::PlayedAudio played;
    ASSERT_TRUE(receivetest::ReadPlayedWav(path, played));
    EXPECT_EQ(48000, played.rate);
    // About 4 s of call, less the set-up of the peer's stream; generous for a
    // loaded machine.
    EXPECT_GT(played.frames(), 2 * played.rate);
    for (int ch = 0; ch < played.channels; ++ch) {
        const receivetest::ToneReport heard = receivetest::JudgeTone(played, ch, heardHz, kAmplitude);
        EXPECT_GE(heard.audibleWindows, 25) << "channel " << ch;
        EXPECT_LE(heard.gapWindows, 3) << "channel " << ch;
        EXPECT_LE(heard.wrongTone, 1) << "channel " << ch;
        EXPECT_NEAR(heard.medianDb, 0.0, toleranceDb) << "channel " << ch;
        EXPECT_EQ(0, receivetest::JudgeTone(played, ch, ownHz, kAmplitude).audibleWindows) << "channel " << ch;
    }
}

class SipCallDriver : public ::testing::TestWithParam<CallCase> {};

TEST_P(SipCallDriver, TwoDriversCallEachOtherThroughKamailio) {
    const CallCase c = GetParam();
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    vexatest::KamailioPeer kamailio(kamailioConfig());
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    const std::string dir = vexatest::makeTempDir("vexa-sipcall");
    const std::string registrar = "@127.0.0.1:" + std::to_string(kamailio.port());
    // The called station has its own codec; it follows the caller's.
    const std::string csv = std::string("profile,Server,User,Password,Protocol,Encoder,Mode,Sample-rate,Bitrate\n") +
                            "caller,bob,alice" + registrar + ",secret,nacip," + c.encoder + ",mono,48000,64000\n" +
                            "callee,alice,bob" + registrar + ",secret,nacip,G711-A,mono,48000,64000\n";
    ASSERT_TRUE(vexatest::writeFile(dir + "/stations.csv", csv));
    // Whole periods in a second: the repeated input is a seamless tone.
    ASSERT_TRUE(WriteToneWav(dir + "/caller.wav", 48000, 1, 1.0, kCallerHz, kAmplitude));
    ASSERT_TRUE(WriteToneWav(dir + "/callee.wav", 48000, 1, 1.0, kCalleeHz, kAmplitude));

    std::vector<std::string> calleeArgs = {DriverPath(), "--stations", dir + "/stations.csv", "--station", "callee",
                                           "--answer", "--local-ip", "127.0.0.1", "--input", dir + "/callee.wav",
                                           "--output", dir + "/callee-out.wav", "--sip-timeout", "60", "--stats"};
    const std::vector<std::string> hangUp = {"--hangup-after", "4"};
    if (c.calleeHangsUp) calleeArgs.insert(calleeArgs.end(), hangUp.begin(), hangUp.end());
    vexatest::PeerProcess callee;
    ASSERT_TRUE(callee.start(calleeArgs, dir + "/callee.out"));
    ASSERT_TRUE(kamailio.waitForContact("bob", true, 30000)) << callee.log();

    std::vector<std::string> args = {"--stations", dir + "/stations.csv", "--station", "caller", "--call", "bob",
                                     "--local-ip", "127.0.0.1", "--input", dir + "/caller.wav",
                                     "--output", dir + "/caller-out.wav", "--sip-timeout", "60", "--stats"};
    if (c.registerFirst) args.push_back("--register");
    if (!c.calleeHangsUp) args.insert(args.end(), hangUp.begin(), hangUp.end());
    std::string callerOut;
    const int callerCode = RunDriver(args, &callerOut);
    EXPECT_EQ(0, callee.wait(30000)) << callee.log();
    const std::string calleeOut = callee.log();
    ASSERT_EQ(0, callerCode) << callerOut << "\n--- callee\n" << calleeOut;

    const auto caller = values(callerOut);
    const auto called = values(calleeOut);
    for (const auto* side : {&caller, &called}) {
        SCOPED_TRACE(side == &caller ? callerOut : calleeOut);
        EXPECT_EQ(1, number(*side, "registered"));
        EXPECT_EQ(1, number(*side, "call_up"));
        EXPECT_EQ(c.codec, number(*side, "send_codec"));
        EXPECT_EQ(c.codec, number(*side, "return_codec"));
        EXPECT_EQ(c.payloadType, number(*side, "payload_type"));
        EXPECT_EQ(c.encoding, side->at("encoding"));
        EXPECT_EQ("127.0.0.1", side->at("peer_address"));
        // About 4 s of packets each way: generous floors for a loaded machine.
        const std::string pt = "pt" + std::to_string(c.payloadType);
        EXPECT_GT(number(*side, "rtp_sent_" + pt), 25);
        EXPECT_GT(number(*side, "rtp_received_" + pt), 25);
        EXPECT_EQ(0, number(*side, "rtp_received_other"));
        // The receive path decoded the negotiated codec.
        EXPECT_EQ(c.codec, number(*side, "rx_codec"));
    }
    expectPlayed(dir + "/caller-out.wav", kCalleeHz, kCallerHz, c.toleranceDb);
    expectPlayed(dir + "/callee-out.wav", kCallerHz, kCalleeHz, c.toleranceDb);
    EXPECT_EQ(c.calleeHangsUp ? "peer" : "hangup", caller.at("call_ended"));
    EXPECT_EQ(c.calleeHangsUp ? "hangup" : "peer", called.at("call_ended"));
    // Each side sent to the port the other one offered.
    EXPECT_NE(number(caller, "peer_port"), number(called, "peer_port"));
    EXPECT_TRUE(kamailio.waitForContact("alice", false)) << kamailio.contacts();
    EXPECT_TRUE(kamailio.waitForContact("bob", false)) << kamailio.contacts();
    vexatest::runCommand("rm -rf '" + dir + "'");
}

INSTANTIATE_TEST_SUITE_P(Codecs, SipCallDriver,
                         ::testing::Values(CallCase{"G722", "G722", 9, "G722", 9, 0.6, true, false},
                                           CallCase{"L16", "L16", 10, "L16", 97, 0.2, true, true},
                                           CallCase{"Opus", "Opus Audio", 22, "OPUS", 96, 0.5, false, false}),
                         [](const ::testing::TestParamInfo<CallCase>& i) { return std::string(i.param.name); });

TEST(SipCallDriverArguments, RefusedCombinations) {
    const std::string dir = vexatest::makeTempDir("vexa-sipargs");
    ASSERT_TRUE(vexatest::writeFile(dir + "/stations.csv",
                                    "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                                    "rtp,127.0.0.1:9,rtp,G722,mono,48000,64000\n"
                                    "sip,bob@127.0.0.1:9,nacip,G722,mono,48000,64000\n"));
    const std::string csv = dir + "/stations.csv";
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{"--call", "bob", "--answer", "--stations", csv, "--station", "rtp"}, 2, "exclude each other"},
        {{"--answer"}, 2, "needs --stations"},
        {{"--register", "--stations", csv, "--station", "rtp", "--send-to", "127.0.0.1:9"}, 2, "--send-to"},
        {{"--call", "bob", "--stations", csv, "--station", "rtp"}, 1, "not a SIP station"},
        {{"--hangup-after", "soon", "--answer"}, 2, "bad --hangup-after"},
        {{"--rtp-port", "70000", "--answer"}, 2, "bad --rtp-port"},
        {{"--answer", "--stations", csv, "--station", "sip", "--listen", "5004"}, 2, "--listen"},
        {{"--answer", "--stations", csv, "--station", "sip", "--fast"}, 2, "--fast"},
        // The call runs on the controller's devices: the capture feed's settings are refused.
        {{"--answer", "--stations", csv, "--station", "sip", "--record", dir + "/r.wav"}, 2, "--record has no meaning"},
        {{"--answer", "--stations", csv, "--station", "sip", "--block", "960"}, 2, "--block has no meaning"},
        {{"--answer", "--stations", csv, "--station", "sip", "--seconds", "3"}, 2, "--seconds has no meaning"},
        // A file that cannot be written fails before any SIP traffic.
        {{"--call", "bob", "--stations", csv, "--station", "sip", "--output", dir + "/none/out.wav"}, 1,
         "cannot write"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(c.code, RunDriver(c.args, &output)) << output;
        EXPECT_NE(std::string::npos, output.find(c.message)) << output;
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}

TEST(SipCallDriverArguments, WrongPasswordEndsWithTheRefusal) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    vexatest::KamailioPeer kamailio(kamailioConfig());
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    const std::string dir = vexatest::makeTempDir("vexa-sipcall");
    ASSERT_TRUE(vexatest::writeFile(dir + "/stations.csv",
                                    "profile,Server,User,Password,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                                    "alice,bob,alice@127.0.0.1:" + std::to_string(kamailio.port()) +
                                        ",wrong,nacip,G722,mono,48000,64000\n"));
    std::string output;
    EXPECT_EQ(1, RunDriver({"--stations", dir + "/stations.csv", "--station", "alice", "--register", "--local-ip",
                            "127.0.0.1", "--sip-timeout", "30"},
                           &output));
    EXPECT_NE(std::string::npos, output.find("registration refused with status 401")) << output;
    vexatest::runCommand("rm -rf '" + dir + "'");
}

}  // namespace
