// An Icecast (and a Shoutcast) station fed by tools/vexa-engine through the
// controller: Connect starts the audio and logs in, the call button puts the
// input on air, the send path encodes MP2 and hands it to the streaming
// client; a listener
// gets an MP2 stream; a refused or broken stream is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "EngineDriverPeer.h"
#include "IcecastPeer.h"
#include "PeerProcess.h"
#include "ReceivedAudio.h"
#include "SourceRelay.h"
#include "StreamLossBounds.h"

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
    // Starts the driver on a tone of `seconds` and waits until the mount is
    // up; the station's server is icecast2, or what listens at `port`.
    void startFeeding(const std::string& mount, int bitrate, double seconds, int port = 0) {
        writeStations(stationLine("ice", port ? port : icecast.port(), "srcpass", mount, bitrate));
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
    // What a listener hears is the input's tone, at its level, on both channels.
    std::string decoded;
    ASSERT_EQ(vexatest::runCommand("ffmpeg -v error -y -i '" + dir + "/heard.mp2' -c:a pcm_s32le '" + dir +
                                       "/heard.wav'",
                                   &decoded),
              0)
        << decoded;
    receivetest::PlayedAudio heard;
    ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/heard.wav", heard));
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        const receivetest::ToneReport tone = receivetest::JudgeTone(heard, channel, 1000, 0.5);
        EXPECT_GE(tone.audibleWindows, 10);
        EXPECT_EQ(tone.wrongTone, 0);
        EXPECT_NEAR(tone.medianDb, 0.0, 1.5);
    }
}

// A login the server refuses for a wrong password or because another
// source feeds the mount, and a port where no server listens: the driver
// gives the controller's text with its number, the server's answer when
// there was one, and exits with 1.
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
        {"wrong", "Can not logon to: wrong Error nr:-13", "(the server answered 401)"},
        {"busy", "Can not logon to: busy Error nr:-13", "(the server answered 403)"},
        {"closed", "Connect error: -3", ""},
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
        if (!*c.code) {
            EXPECT_EQ(out.find("the server answered"), std::string::npos) << out;
        }
        EXPECT_EQ(drivertest::StatValue(out, "stream_status"), 1) << out;
    }
    // The refused sources left the first one streaming.
    EXPECT_TRUE(driver.running()) << driver.log();
    driver.stop();
}

// icecast2 killed while the driver streams: the driver process lives on
// (no broken-pipe signal), sees the broken stream soon rather than when its
// input ends, and says so.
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
    // Seen at a look at the connection, well before any time-out of the
    // client's own.
    EXPECT_LT(seconds, shouttest::kClosedSeenMs / 1000.0) << driver.log();
    EXPECT_NE(driver.log().find("broke: the connection was lost (code -14)"), std::string::npos)
        << driver.log();
    EXPECT_EQ(drivertest::StatValue(driver.log(), "stream_status"), -14) << driver.log();
    EXPECT_LT(drivertest::StatValue(driver.log(), "frames_in"), 48000 * 10) << driver.log();
}

// icecast2 stopped (SIGSTOP) while the driver streams, behind a relay: its
// kernel goes on taking the stream, and once it goes on the stream does
// too; the driver rides the stop out. A server that takes nothing more (the
// relay stops reading, its receive buffer fills) is reported as a broken
// stream, with the text and code of a killed server, once the stream made
// no progress for ten seconds (never sooner).
TEST_F(SendPathIcecast, DriverRidesOutAStopAndReportsAServerThatTakesNoMore) {
    shouttest::SourceRelay relay(icecast.port(), shouttest::SourceRelay::Mode::Forward);
    ASSERT_TRUE(relay.listening());
    ASSERT_NO_FATAL_FAILURE(startFeeding("/frozen.mp2", 128000, 60.0, relay.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    icecast.freeze();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    icecast.thaw();
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_TRUE(driver.running()) << driver.log();
    EXPECT_EQ(driver.log().find("broke:"), std::string::npos) << driver.log();

    relay.stopReading();
    const auto stopped = std::chrono::steady_clock::now();
    const auto deadline = stopped + std::chrono::milliseconds(shouttest::kStalledSeenMs + 10000);
    while (driver.log().find("broke:") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    EXPECT_EQ(driver.wait(30000), 1) << driver.log();
    EXPECT_GE(seconds, ShoutLiveness::kNoProgressMs / 1000.0) << driver.log();
    EXPECT_LT(seconds, shouttest::kStalledSeenMs / 1000.0) << driver.log();
    EXPECT_NE(driver.log().find("broke: the connection was lost (code -14)"), std::string::npos) << driver.log();
    EXPECT_EQ(drivertest::StatValue(driver.log(), "stream_status"), -14) << driver.log();
}

// A Shoutcast station logs in on the port above the server's and feeds the
// server's Shoutcast mount; the controller's call states come with --events.
TEST(SendPathShoutcast, DriverFeedsAShoutcastMount) {
    ASSERT_TRUE(vexatest::haveProgram("icecast2")) << "icecast2 is a required test peer";
    shouttest::IcecastOptions options;
    options.shoutcastMount = "/sc";
    shouttest::IcecastPeer icecast(options);
    ASSERT_TRUE(icecast.start()) << icecast.log();
    const std::string dir = vexatest::makeTempDir("vexa-sc");
    vexatest::writeFile(dir + "/stations.csv",
                        "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate,User,Password,Mount\n"
                        "sc,127.0.0.1:" + std::to_string(icecast.port()) +
                            ",shoutcast,MP2,stereo,48000,128000,,srcpass,\n");
    ASSERT_TRUE(drivertest::WriteToneWav(dir + "/tone.wav", 48000, 2, 6.0, 1000, 0.5));
    vexatest::PeerProcess driver;
    ASSERT_TRUE(driver.start({drivertest::DriverPath(), "--stations", dir + "/stations.csv", "--station", "sc",
                              "--input", dir + "/tone.wav", "--stats", "--events"},
                             dir + "/driver.log"));
    const std::string listenUrl = "\"listenurl\":\"http://127.0.0.1:" + std::to_string(icecast.port()) + "/sc\"";
    bool mounted = false;
    for (int i = 0; i < 200 && !mounted; ++i) {
        mounted = icecast.statusJson().find(listenUrl) != std::string::npos;
        if (!mounted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(mounted) << driver.log() << icecast.log();
    shouttest::runWithTimeout("curl -s --max-time 2 -o '" + dir + "/heard.mp2' " + icecast.url("/sc"), 10);
    EXPECT_EQ(driver.wait(20000), 0) << driver.log();
    const std::string log = driver.log();
    EXPECT_EQ(drivertest::StatValue(log, "stream_status"), 0) << log;
    EXPECT_EQ(drivertest::StatValue(log, "protocol"), 2) << log;
    EXPECT_GE(drivertest::StatValue(log, "frames_in"), 6 * 48000) << log;
    // Connect reports the connection, the call button the audio.
    const size_t connecting = log.find("\n2\t");
    const size_t callOn = log.find("\n4\t");
    EXPECT_NE(connecting, std::string::npos) << log;
    EXPECT_NE(callOn, std::string::npos) << log;
    EXPECT_LT(connecting, callOn) << log;
    std::string probe;
    ASSERT_EQ(vexatest::runCommand("ffprobe -v error -show_streams -of compact '" + dir + "/heard.mp2'", &probe), 0)
        << probe;
    EXPECT_NE(probe.find("codec_name=mp2"), std::string::npos) << probe;
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// Options that a stream to a server cannot honour, and an input at another
// rate than the device's, end the run before anything connects.
TEST_F(SendPathIcecast, DriverRefusesWhatAStreamCannotHonour) {
    writeStations(stationLine("ice", icecast.port(), "srcpass", "/never.mp2", 128000));
    ASSERT_TRUE(drivertest::WriteToneWav(dir + "/tone.wav", 48000, 2, 1.0, 1000, 0.5));
    ASSERT_TRUE(drivertest::WriteToneWav(dir + "/tone44.wav", 44100, 2, 1.0, 1000, 0.5));
    struct Case {
        std::vector<std::string> args;
        const char* words;
    } cases[] = {
        {{"--fast"}, "--fast does not apply to an Icecast station"},
        {{"--pace", "2"}, "--pace does not apply"},
        {{"--send-to", "127.0.0.1:9"}, "--send-to does not apply"},
        {{"--listen", "5004", "--output", dir + "/out.wav"}, "--listen, --output do not apply"},
        {{"--record", dir + "/rec.wav", "--dtmf", "12"}, "--record, --dtmf do not apply"},
        {{"--input", dir + "/tone44.wav"}, "runs at 44100 Hz; an Icecast station of 48000 Hz takes its input at 48000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        std::vector<std::string> args = {"--stations", dir + "/stations.csv", "--station", "ice"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (std::find(c.args.begin(), c.args.end(), "--input") == c.args.end()) {
            args.push_back("--input");
            args.push_back(dir + "/tone.wav");
        }
        std::string out;
        EXPECT_EQ(drivertest::RunDriver(args, &out), 1) << out;
        EXPECT_NE(out.find(c.words), std::string::npos) << out;
    }
    EXPECT_EQ(icecast.statusJson().find("never.mp2"), std::string::npos) << icecast.statusJson();
}
