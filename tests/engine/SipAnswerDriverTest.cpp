// tools/vexa-engine --answer says where it can be called: once registered
// it prints the SIP address it listens on (on --sip-port when given, else
// on a free port), and a second driver without an account that calls
// exactly that address gets its call answered. A port that cannot be had
// is reported before any call. A caller that never acknowledges the 200 to
// its re-INVITE gets the driver's BYE as the driver hangs up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DriverEvents.h"
#include "EngineDriverPeer.h"
#include "KamailioPeer.h"
#include "PeerProcess.h"
#include "SipCaller.h"
#include "SipMessageText.h"
#include "SipStatus.h"

using drivertest::DriverPath;
using drivertest::RunDriver;

namespace {

// The answering station registers (as the console's does, it listens for
// calls only then); the caller has no account: its call goes straight to
// the address.
std::string stations(int registrarPort) {
    return "profile,Server,User,Password,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
           "callee,alice,bob@127.0.0.1:" + std::to_string(registrarPort) + ",secret,nacip,G722,mono,48000,64000\n"
           "caller,127.0.0.1,,,nacip,G722,mono,48000,64000\n";
}

std::string kamailioConfig() { return vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg"; }

std::string valueOf(const std::string& output, const std::string& key) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    return std::string();
}

// Waits until the process printed the key; its value, or empty.
std::string waitForValue(const vexatest::PeerProcess& p, const std::string& key, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        const std::string v = valueOf(p.log(), key);
        if (!v.empty()) return v;
        if (!p.running()) return valueOf(p.log(), key);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::string();
}

}  // namespace

TEST(SipAnswerDriver, PrintsTheAddressItAnswersOn) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    vexatest::KamailioPeer kamailio(kamailioConfig());
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    struct Case {
        const char* name;
        bool givenPort;
    } cases[] = {{"given port", true}, {"free port", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = vexatest::makeTempDir("vexa-answer");
        ASSERT_TRUE(vexatest::writeFile(dir + "/stations.csv", stations(kamailio.port())));
        const int port = vexatest::freePort(vexatest::Proto::Udp);
        std::vector<std::string> args = {DriverPath(), "--stations", dir + "/stations.csv", "--station", "callee",
                                         "--answer", "--local-ip", "127.0.0.1", "--sip-timeout", "60", "--stats"};
        if (c.givenPort) args.insert(args.end(), {"--sip-port", std::to_string(port)});
        vexatest::PeerProcess callee;
        ASSERT_TRUE(callee.start(args, dir + "/callee.out"));
        const std::string address = waitForValue(callee, "sip_address", 30000);
        ASSERT_FALSE(address.empty()) << callee.log();
        EXPECT_EQ(0u, address.find("sip:127.0.0.1:")) << address;
        if (c.givenPort) {
            EXPECT_EQ("sip:127.0.0.1:" + std::to_string(port), address);
        }

        std::string callerOut;
        // The registered user at exactly that address.
        const std::string calleeUri = "sip:bob@" + address.substr(4);
        const int callerCode = RunDriver({"--stations", dir + "/stations.csv", "--station", "caller", "--call", calleeUri,
                                          "--local-ip", "127.0.0.1", "--hangup-after", "1", "--sip-timeout", "60",
                                          "--stats"},
                                         &callerOut);
        EXPECT_EQ(0, callee.wait(30000)) << callee.log();
        ASSERT_EQ(0, callerCode) << callerOut << "\n--- callee\n" << callee.log();
        EXPECT_EQ("1", valueOf(callerOut, "call_up")) << callerOut;
        EXPECT_EQ("1", valueOf(callee.log(), "call_up")) << callee.log();
        EXPECT_EQ("peer", valueOf(callee.log(), "call_ended")) << callee.log();
        vexatest::runCommand("rm -rf '" + dir + "'");
    }
}

TEST(SipAnswerDriver, APortInUseOrOutOfRangeIsRefused) {
    const std::string dir = vexatest::makeTempDir("vexa-answer");
    // No registrar needed: the agent fails to listen before any REGISTER.
    ASSERT_TRUE(vexatest::writeFile(dir + "/stations.csv", stations(vexatest::freePort(vexatest::Proto::Udp))));
    const std::string csv = dir + "/stations.csv";
    drivertest::UdpCollector held;  // holds a UDP port of 127.0.0.1
    ASSERT_GT(held.port(), 0);
    std::string out;
    EXPECT_EQ(1, RunDriver({"--stations", csv, "--station", "callee", "--answer", "--local-ip", "127.0.0.1",
                            "--sip-port", std::to_string(held.port())},
                           &out));
    EXPECT_NE(std::string::npos, out.find("could not listen on port " + std::to_string(held.port()))) << out;
    EXPECT_EQ(std::string::npos, out.find("sip_address=")) << out;
    EXPECT_EQ(2, RunDriver({"--stations", csv, "--station", "callee", "--answer", "--sip-port", "65536"}, &out));
    EXPECT_NE(std::string::npos, out.find("bad --sip-port")) << out;
    EXPECT_EQ(2, RunDriver({"--seconds", "0.1", "--sip-port", "5060"}, &out));
    EXPECT_NE(std::string::npos, out.find("--sip-port has meaning only for a SIP call")) << out;
    vexatest::runCommand("rm -rf '" + dir + "'");
}

namespace {

// The answering driver, registered at kamailio (`extra` arguments last):
// its SIP host and port once it listens, or false.
bool startAnswering(vexatest::PeerProcess& callee, const std::string& dir, vexatest::KamailioPeer& kamailio,
                    std::string* host, int* port, const std::vector<std::string>& extra = {}) {
    if (!vexatest::writeFile(dir + "/stations.csv", stations(kamailio.port()))) return false;
    std::vector<std::string> args = {DriverPath(), "--stations", dir + "/stations.csv", "--station", "callee",
                                     "--answer", "--local-ip", "127.0.0.1", "--sip-timeout", "60", "--events"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!callee.start(args, dir + "/callee.out")) return false;
    const std::string address = waitForValue(callee, "sip_address", 30000);  // sip:HOST:PORT
    if (address.size() < 5) return false;
    *host = address.substr(4, address.rfind(':') - 4);
    *port = std::stoi(address.substr(address.rfind(':') + 1));
    return true;
}

}  // namespace

// Callers whose call ends at its edges, each against a driver that answers:
// one acknowledges the 200 and hangs up at once, so the call comes up and
// ends within one of the driver's polls; one gives up as the driver takes
// the call (its CANCEL goes out as the driver's 180 arrives, and the take
// follows that 180 at once), and the next caller is then taken. The driver
// reports the call up and ended by the peer, and ends without an error.
TEST(SipAnswerDriver, ACallThatEndsAtItsEdgesEndsTheRun) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    vexatest::KamailioPeer kamailio(kamailioConfig());
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    const std::string offer = vexatest::SipCaller::g722Offer("127.0.0.1", vexatest::freePort(vexatest::Proto::Udp));
    struct Case {
        const char* name;
        bool givesUpFirst;
    } cases[] = {{"up and ended in one poll", false}, {"gives up at the take", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = vexatest::makeTempDir("vexa-answer");
        vexatest::PeerProcess callee;
        std::string host;
        int port = 0;
        ASSERT_TRUE(startAnswering(callee, dir, kamailio, &host, &port)) << callee.log();
        int answer = 0;
        if (c.givesUpFirst) {
            vexatest::SipCaller quitter;
            ASSERT_EQ(180, quitter.ring(host, port, offer)) << callee.log();
            quitter.cancel();
            answer = quitter.finishRing();
            ASSERT_TRUE(answer == 487 || answer == 200) << answer << "\n" << callee.log();
            if (answer == 200) {
                EXPECT_EQ(200, quitter.bye());
            }
        }
        if (answer != 200) {
            vexatest::SipCaller caller;
            ASSERT_EQ(180, caller.ring(host, port, offer)) << callee.log();
            ASSERT_EQ(200, caller.finishRing()) << callee.log();
            EXPECT_EQ(200, caller.bye());
        }
        EXPECT_EQ(0, callee.wait(20000)) << "the run ends with the call\n" << callee.log();
        EXPECT_EQ("1", valueOf(callee.log(), "call_up")) << callee.log();
        EXPECT_EQ("peer", valueOf(callee.log(), "call_ended")) << callee.log();
        EXPECT_EQ(std::string::npos, callee.log().find("box\t")) << callee.log();
        callee.stop();
        vexatest::runCommand("rm -rf '" + dir + "'");
    }
}

// A caller re-INVITEs within the call the driver answered and never
// acknowledges the driver's 200 (a peer that crashed, an ACK lost on the
// way); the driver hangs up after --hangup-after. Its BYE reaches the
// caller at the hang-up, before the driver reports the call ended (so also
// before it disconnects and exits), and --events says the station ended
// the call (code 0 after the stream was up), never the peer (101).
TEST(SipAnswerDriver, AHangUpWhileItsAnswerToAReInviteWaitsForTheAckSendsTheByeAtOnce) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    vexatest::KamailioPeer kamailio(kamailioConfig());
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    constexpr int kHangUpAfterSeconds = 4;
    // The BYE comes at the hang-up; room for a loaded machine, and well
    // under the 32 s after which the unacknowledged 200 gives up.
    constexpr int kByeWithinMs = kHangUpAfterSeconds * 1000 + 10000;
    const std::string dir = vexatest::makeTempDir("vexa-answer");
    vexatest::PeerProcess callee;
    std::string host;
    int port = 0;
    ASSERT_TRUE(startAnswering(callee, dir, kamailio, &host, &port,
                               {"--hangup-after", std::to_string(kHangUpAfterSeconds)}))
        << callee.log();
    const int mediaPort = vexatest::freePort(vexatest::Proto::Udp);
    vexatest::SipCaller caller;
    ASSERT_EQ(sipstack::kStatusOk, caller.call(host, port, vexatest::SipCaller::g722Offer("127.0.0.1", mediaPort)))
        << callee.log();

    ASSERT_TRUE(caller.send(caller.request("INVITE", vexatest::SipCaller::g722Offer("127.0.0.1", mediaPort, 2))));
    ASSERT_FALSE(caller.waitFor("SIP/2.0 200 ", "INVITE", 10000).empty()) << "the driver's 200 to the re-INVITE\n"
                                                                           << callee.log();
    // No ACK.
    const std::string bye = caller.waitFor("BYE ", "BYE", kByeWithinMs);
    const std::string atBye = callee.log();
    ASSERT_FALSE(bye.empty()) << callee.log();
    EXPECT_EQ(std::string::npos, atBye.find("call_ended="))
        << "the BYE went only after the driver reported the call ended\n" << atBye;
    ASSERT_TRUE(caller.send(vexatest::SipAnswerTo(bye, sipstack::kStatusOk)));

    EXPECT_EQ(0, callee.wait(30000)) << callee.log();
    const std::string out = callee.log();
    EXPECT_EQ("1", valueOf(out, "call_up")) << out;
    EXPECT_EQ("hangup", valueOf(out, "call_ended")) << out;
    const std::vector<int> codes = drivertest::DriverEventCodes(out);
    const auto up = std::find(codes.begin(), codes.end(), drivertest::kEventStreamUp);
    ASSERT_NE(up, codes.end()) << out;
    EXPECT_NE(std::find(up, codes.end(), drivertest::kEventStationEnded), codes.end()) << "the station ended the call\n" << out;
    EXPECT_EQ(std::find(codes.begin(), codes.end(), drivertest::kEventPeerHungUp), codes.end()) << "not the peer\n" << out;
    callee.stop();
    if (!::testing::Test::HasFailure()) vexatest::runCommand("rm -rf '" + dir + "'");
}
