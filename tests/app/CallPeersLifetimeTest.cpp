// The peers of a window call test, kamailio and baresip dialling through
// it, end with the test process however it ends: a test that fails stops
// them as it unwinds, and a test process that is killed (a time-out) or
// interrupted takes their process groups with it. (Left over, baresip went
// on dialling and sending after the runs were stopped.)
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "BaresipPeer.h"
#include "KamailioPeer.h"
#include "PeerProcess.h"
#include "WaitUntil.h"

namespace {

constexpr int kGoneWithinMs = 10000;
constexpr int kKamailioFailed = 1;
constexpr int kBaresipFailed = 2;

// Where the child test process writes its peers' process groups: a file
// the parent names in the environment, which the child inherits.
std::string groupsFile() {
    static const char* kVariable = "VEXA_TEST_PEER_GROUPS";
    if (const char* given = std::getenv(kVariable)) return given;
    const std::string path = vexatest::makeTempDir("vexa-peer-groups") + "/groups";
    setenv(kVariable, path.c_str(), 1);
    return path;
}

// The child test process: the peers of a call through a registrar, their
// groups written down, then the end by the signal, with no unwinding.
void startPeersAndEndBy(int signal, const std::string& file) {
    vexatest::KamailioPeer kamailio(vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg");
    if (!kamailio.start()) _exit(kKamailioFailed);
    vexatest::BaresipPeer caller;
    if (!caller.startDialling("sip:alice@127.0.0.1:" + std::to_string(kamailio.port()))) _exit(kBaresipFailed);
    vexatest::writeFile(file, std::to_string(kamailio.pid()) + " " + std::to_string(caller.pid()) + "\n");
    raise(signal);
}

class CallPeersLifetimeTest : public ::testing::TestWithParam<int> {};

TEST_P(CallPeersLifetimeTest, PeersEndWithTheTestProcess) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    ASSERT_TRUE(vexatest::haveProgram("baresip"));
    // The child runs this test anew up to the statement, in a process of
    // its own (the window tests run threads).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string file = groupsFile();
    const int signal = GetParam();
    EXPECT_EXIT(startPeersAndEndBy(signal, file), testing::KilledBySignal(signal), "");

    std::istringstream written(vexatest::readFile(file));
    std::vector<pid_t> groups;
    for (pid_t group; written >> group;) groups.push_back(group);
    ASSERT_EQ(groups.size(), 2u) << "kamailio and baresip ran";
    for (pid_t group : groups) {
        EXPECT_TRUE(vexatest::waitUntil([&] { return vexatest::processGroupEnded(group); }, kGoneWithinMs))
            << "process group " << group << " still runs";
        if (group > 1) kill(-group, SIGKILL);  // not left behind by a failure here either
    }
    vexatest::runCommand("rm -rf \"$(dirname '" + file + "')\"");
}

// Killed as a time-out kills it; interrupted from the terminal.
INSTANTIATE_TEST_SUITE_P(Ends, CallPeersLifetimeTest, ::testing::Values(SIGKILL, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGKILL ? "Killed" : "Interrupted");
                         });

}  // namespace
