// An Icecast station fed by tools/vexa-engine: the send path encodes MP2
// and hands it to the streaming client; a listener gets an MP2 stream; a
// refused or broken stream is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "EngineDriverPeer.h"
#include "IcecastPeer.h"
#include "PeerProcess.h"

namespace {

std::string stationLine(const std::string& name, int port, const std::string& password, const std::string& mount,
                        int bitrate) {
    return name + ",127.0.0.1:" + std::to_string(port) + ",icecast,MP2,stereo,48000," + std::to_string(bitrate) +
           ",source," + password + "," + mount + "\n";
}

// An icecast2 and the driver feeding one of its mounts from a tone file.
class SendPathIcecast : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vexatest::haveProgram("icecast2")) << "icecast2 is a required test peer";
        ASSERT_TRUE(icecast.start()) << icecast.log();
        dir = vexatest::makeTempDir("vexa-ice");
    }
    void TearDown() override { vexatest::runCommand("rm -rf '" + dir + "'"); }

    void writeStations(const std::string& lines) {
        vexatest::writeFile(dir + "/stations.csv",
                            "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate,User,Password,Mount\n" + lines);
    }
    // Starts the driver on a tone of `seconds` and waits until the mount is up.
    void startFeeding(const std::string& mount, int bitrate, double seconds) {
        writeStations(stationLine("ice", icecast.port(), "srcpass", mount, bitrate));
        ASSERT_TRUE(drivertest::WriteToneWav(dir + "/tone.wav", 48000, 2, seconds, 1000, 0.5));
        ASSERT_TRUE(driver.start({drivertest::DriverPath(), "--stations", dir + "/stations.csv", "--station", "ice",
                                  "--input", dir + "/tone.wav", "--stats"},
                                 dir + "/driver.log"));
        bool mounted = false;
        for (int i = 0; i < 200 && !mounted; ++i) {
            mounted = icecast.statusJson().find(mount.substr(1)) != std::string::npos;
            if (!mounted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(mounted) << driver.log() << icecast.log();
    }

    shouttest::IcecastPeer icecast;
    vexatest::PeerProcess driver;
    std::string dir;
};

}  // namespace

TEST_F(SendPathIcecast, DriverFeedsAnIcecastMountWithMp2) {
    ASSERT_NO_FATAL_FAILURE(startFeeding("/live.mp2", 128000, 6.0));
    shouttest::runWithTimeout("curl -s --max-time 3 -o '" + dir + "/heard.mp2' " + icecast.url("/live.mp2"), 10);
    EXPECT_EQ(driver.wait(20000), 0) << driver.log();
    EXPECT_GT(drivertest::StatValue(driver.log(), "frames_in"), 0);
    EXPECT_EQ(drivertest::StatValue(driver.log(), "stream_status"), 0);

    std::string probe;
    ASSERT_EQ(vexatest::runCommand("ffprobe -v error -show_streams -of compact '" + dir + "/heard.mp2'", &probe), 0)
        << probe;
    EXPECT_NE(probe.find("codec_name=mp2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
}

// A login the server refuses for a wrong password or because another
// source feeds the mount, and a port where no server listens: the driver
// tells them apart in words, gives the number and exits with 1.
TEST_F(SendPathIcecast, DriverReportsARefusedStream) {
    ASSERT_NO_FATAL_FAILURE(startFeeding("/busy.mp2", 128000, 60.0));
    const vexatest::ClosedTcpPort closed;
    const int closedPort = closed.port();
    writeStations(stationLine("wrong", icecast.port(), "not-the-password", "/live.mp2", 128000) +
                  stationLine("busy", icecast.port(), "srcpass", "/busy.mp2", 128000) +
                  stationLine("closed", closedPort, "srcpass", "/live.mp2", 128000));
    struct Case {
        const char* station;
        const char* words;
        const char* code;
    } cases[] = {
        {"wrong", "wrong user or password (the server answered 401)", "(code -13)"},
        {"busy", "the mount is in use by another source or not allowed (the server answered 403)", "(code -13)"},
        {"closed", "could not connect: the connection was refused", "(code -3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.station);
        std::string out;
        EXPECT_EQ(drivertest::RunDriver({"--stations", dir + "/stations.csv", "--station", c.station, "--seconds", "0.5",
                                         "--stats"},
                                        &out),
                  1)
            << out;
        EXPECT_NE(out.find("cannot stream to 127.0.0.1:"), std::string::npos) << out;
        EXPECT_NE(out.find(c.words), std::string::npos) << out;
        EXPECT_NE(out.find(c.code), std::string::npos) << out;
        EXPECT_EQ(drivertest::StatValue(out, "stream_status"), 1) << out;
    }
    // The refused sources left the first one streaming.
    EXPECT_TRUE(driver.running()) << driver.log();
    driver.stop();
}

// icecast2 killed while the driver streams: the driver process lives on
// (no broken-pipe signal), sees the broken stream at once rather than when
// its input ends, and says so.
TEST_F(SendPathIcecast, DriverReportsAKilledServerAtOnce) {
    // The driver inherits the default disposition, which would end it.
    std::signal(SIGPIPE, SIG_DFL);
    ASSERT_NO_FATAL_FAILURE(startFeeding("/doomed.mp2", 256000, 60.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    icecast.kill();
    const auto killed = std::chrono::steady_clock::now();
    const auto deadline = killed + std::chrono::seconds(30);
    while (driver.log().find("broke:") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    EXPECT_EQ(driver.wait(30000), 1) << driver.log();
    // Seen at the first send after the kill; the bound leaves room for a
    // loaded machine and is far below the input's 60 s.
    EXPECT_LT(seconds, 2.0) << driver.log();
    EXPECT_NE(driver.log().find("broke: the connection was lost (socket error) (code -14)"), std::string::npos)
        << driver.log();
    EXPECT_EQ(drivertest::StatValue(driver.log(), "stream_status"), -14) << driver.log();
    EXPECT_LT(drivertest::StatValue(driver.log(), "frames_in"), 48000 * 10) << driver.log();
}
