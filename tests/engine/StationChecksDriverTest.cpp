// tools/vexa-engine refuses a station list written with a mistake before it
// starts: it names the column, the value and what is accepted, exits with
// 1 and sends nothing; a streaming station of a codec its server's feed
// cannot carry is refused at Connect, before any login. A byte-order mark and CR LF line ends, as
// spreadsheet programs write them, are read as nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineDriverPeer.h"
#include "IcecastPeer.h"
#include "PeerProcess.h"

using drivertest::RunDriver;
using drivertest::StatValue;
using drivertest::UdpCollector;

namespace {

const char* kHeader = "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate";

struct Outcome {
    int exitCode = -1;
    std::string output;
    size_t datagrams = 0;
};

// Runs the station "s" of the given list text for 0.2 s, sending to a
// collector.
Outcome runStations(const std::string& text, const std::string& station = "s") {
    Outcome o;
    const std::string dir = vexatest::makeTempDir("vexa-checks");
    vexatest::writeFile(dir + "/stations.csv", text);
    UdpCollector collector;
    o.exitCode = RunDriver({"--stations", dir + "/stations.csv", "--station", station, "--seconds", "0.2", "--fast",
                            "--stats", "--send-to", "127.0.0.1:" + std::to_string(collector.port())},
                           &o.output);
    collector.WaitQuiet(200, 3000);
    o.datagrams = collector.Take().size();
    vexatest::runCommand("rm -rf '" + dir + "'");
    return o;
}

std::string line(const std::string& protocol, const std::string& encoder, const std::string& mode,
                 const std::string& rate) {
    return std::string(kHeader) + "\ns,127.0.0.1:9," + protocol + "," + encoder + "," + mode + "," + rate + ",64000\n";
}

}  // namespace

TEST(StationChecksDriver, RefusesABadValueNamingColumnValueAndChoices) {
    struct Case {
        std::string text;
        std::vector<std::string> said;  // each must be in the message
    } cases[] = {
        {line("rtp", "G.722", "mono", "48000"), {"Encoder \"G.722\"", "not a codec name", "G722", "Opus Audio"}},
        {line("rtp", "Opus", "stereo", "48000"), {"Encoder \"Opus\"", "Opus Audio", "MP2"}},
        {line("rtp", "", "stereo", "48000"), {"Encoder \"\"", "L16"}},
        {line("xyz", "L16", "stereo", "48000"), {"Protocol \"xyz\"", "not a protocol keyword", "rtp", "nacip", "icecast"}},
        {line("", "L16", "stereo", "48000"), {"Protocol \"\"", "rtp"}},
        {line("rtp", "L16", "quad", "48000"), {"Mode \"quad\"", "mono, stereo or a channel count of 1 to 16"}},
        {line("rtp", "L16", "17", "48000"), {"Mode \"17\"", "1 to 16"}},
        {line("rtp", "L16", "4ch", "48000"), {"Mode \"4ch\""}},
        {line("rtp", "G722", "stereo", "48000"), {"Mode \"stereo\"", "not offered by G722", "accepted: mono"}},
        {line("rtp", "L16", "3", "48000"), {"Mode \"3\"", "not offered by L16", "mono, stereo, 4"}},
        {line("rtp", "L16", "stereo", "12345"), {"Sample-rate \"12345\"", "not offered by L16", "44100, 48000"}},
        {line("rtp", "Opus Audio", "stereo", "44100"), {"Sample-rate \"44100\"", "Opus Audio", "accepted: 48000"}},
        {line("rtp", "MP2", "stereo", "48 kHz"), {"Sample-rate \"48 kHz\"", "not a sample rate in Hz", "16000"}},
        {line("rtp", "Follow caller", "stereo", "8000"), {"Sample-rate \"8000\"", "any codec offers", "192000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome o = runStations(c.text);
        EXPECT_EQ(1, o.exitCode) << o.output;
        EXPECT_EQ(0u, o.datagrams) << o.output;
        EXPECT_NE(std::string::npos, o.output.find("station \"s\"")) << o.output;
        for (const std::string& s : c.said) EXPECT_NE(std::string::npos, o.output.find(s)) << s << "\n" << o.output;
    }
}

// A header the reader would not take, or would take with a column silently
// ignored, is named as such rather than as a missing station.
TEST(StationChecksDriver, RefusesABadHeader) {
    const std::string station = "s,127.0.0.1:9,rtp,L16,stereo,48000,64000\n";
    struct Case {
        std::string text;
        std::vector<std::string> said;
    } cases[] = {
        {"profile;Server;Protocol;Encoder\ns;127.0.0.1:9;rtp;L16\n",
         {"column 1 \"profile;Server;Protocol;Encoder\"", "separated by commas"}},
        {"profile,Server,Protocl,Encoder,Mode,Sample-rate,Bitrate\n" + station,
         {"column 3 \"Protocl\"", "did you mean \"Protocol\"?", "Sample-rate"}},
        {"profile,Server,Protocol,Encoder,Mode,Samplerate,Bitrate\n" + station,
         {"column 6 \"Samplerate\"", "did you mean \"Sample-rate\"?"}},
        {"name,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n" + station, {"column 1 \"name\""}},
        {station, {"column 1 \"s\"", "the first line must name the columns"}},
        {"Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n127.0.0.1:9,rtp,L16,stereo,48000,64000\n",
         {"no \"profile\" column"}},
        {"profile,Server,Encoder,Mode,Sample-rate,Bitrate\ns,127.0.0.1:9,L16,stereo,48000,64000\n",
         {"no \"Protocol\" column"}},
        {"profile,Protocol,Encoder\ns,rtp,L16\n", {"names 3 station columns", "at least 4"}},
        {"", {"the station list is empty"}},
        {"\n" + std::string(kHeader) + "\n" + station, {"the first line is empty"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome o = runStations(c.text);
        EXPECT_EQ(1, o.exitCode) << o.output;
        EXPECT_EQ(0u, o.datagrams) << o.output;
        EXPECT_EQ(std::string::npos, o.output.find("no station named")) << o.output;
        for (const std::string& s : c.said) EXPECT_NE(std::string::npos, o.output.find(s)) << s << "\n" << o.output;
    }
}

// What the reader takes as written is accepted: keywords in any case, the
// read-only aliases, an empty Sample-rate (48000), a trailing comma after
// every cell as the writer puts it, and a byte-order mark with CR LF.
TEST(StationChecksDriver, AcceptsWhatTheReaderTakesAsWritten) {
    const std::string cases[] = {
        line("RTP", "l16", "STEREO", "48000"),
        line("rtp", "L16", "4", "44100"),
        line("rtp", "Opus audio", "mono", ""),
        line("sc-rtp", "G722", "Mono", "48000"),
        line("mc-src", "VUZU", "2", "96000"),
        "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate,\ns,127.0.0.1:9,rtp,L16,stereo,48000,64000,\n",
        "\xEF\xBB\xBFprofile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\r\ns,127.0.0.1:9,rtp,L16,stereo,48000,64000\r\n",
        // The station's own line decides; a bad line of another station does not matter.
        std::string(kHeader) + "\nother,127.0.0.1:9,xyz,G.722,quad,1,1\ns,127.0.0.1:9,rtp,L16,mono,48000,64000\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const Outcome o = runStations(text);
        EXPECT_EQ(0, o.exitCode) << o.output;
        EXPECT_GT(o.datagrams, 0u) << o.output;
        EXPECT_GT(StatValue(o.output, "datagrams"), 0) << o.output;
    }
}

TEST(StationChecksDriver, AMissingStationNamesTheStationsThere) {
    const Outcome o = runStations(line("rtp", "L16", "stereo", "48000"), "t");
    EXPECT_EQ(1, o.exitCode);
    EXPECT_NE(std::string::npos, o.output.find("no station named \"t\"")) << o.output;
    EXPECT_NE(std::string::npos, o.output.find("it holds \"s\"")) << o.output;
}

// A SIP station is checked like every other before the driver refuses its
// stream without the SIP call control: a bad value is named as such, a good
// station gets the refusal.
TEST(StationChecksDriver, ASipStationIsCheckedBeforeItsStreamIsRefused) {
    Outcome o = runStations(line("sip", "G722", "stereo", "48000"));
    EXPECT_EQ(1, o.exitCode) << o.output;
    EXPECT_NE(std::string::npos, o.output.find("Mode \"stereo\"")) << o.output;
    EXPECT_EQ(std::string::npos, o.output.find("--register")) << o.output;
    o = runStations(line("sip", "G722", "Mono", "48000"));
    EXPECT_EQ(1, o.exitCode) << o.output;
    EXPECT_NE(std::string::npos, o.output.find("a SIP station's stream needs --register, --call or --answer"))
        << o.output;
    EXPECT_EQ(0u, o.datagrams) << o.output;
}

// An Icecast or Shoutcast station whose codec its server's feed cannot
// carry is refused at Connect, as the console refuses it: the controller's
// "Unsupported settings." with the codecs such a feed carries, exit 1, and
// no source login at the server.
TEST(StationChecksDriver, AStreamingStationOfACodecItsFeedCannotCarryIsRefused) {
    ASSERT_TRUE(vexatest::haveProgram("icecast2")) << "icecast2 is a required test peer";
    shouttest::IcecastOptions options;
    options.shoutcastMount = "/sc";
    shouttest::IcecastPeer icecast(options);
    ASSERT_TRUE(icecast.start()) << icecast.log();
    const std::string dir = vexatest::makeTempDir("vexa-checks");
    const std::string server = "127.0.0.1:" + std::to_string(icecast.port());
    struct Case {
        const char* protocol;
        const char* encoder;
        const char* mode;
        const char* kind;
    } cases[] = {
        {"icecast", "Opus Audio", "stereo", "an Icecast"},   {"icecast", "G722", "mono", "an Icecast"},
        {"icecast", "L16", "stereo", "an Icecast"},          {"icecast", "VUZU", "stereo", "an Icecast"},
        {"icecast", "AAC-LD", "stereo", "an Icecast"},       {"icecast", "AAC-ELD", "mono", "an Icecast"},
        {"icecast", "Follow caller", "stereo", "an Icecast"}, {"shoutcast", "Opus Audio", "stereo", "a Shoutcast"},
        {"shoutcast", "G711-u", "mono", "a Shoutcast"},      {"shoutcast", "AAC-ELDV2", "stereo", "a Shoutcast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.encoder);
        vexatest::writeFile(dir + "/stations.csv",
                            "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate,User,Password,Mount\n"
                            "s," + server + "," + c.protocol + "," + c.encoder + "," + c.mode +
                                ",48000,64000,source,srcpass,/feed\n");
        std::string out;
        EXPECT_EQ(RunDriver({"--stations", dir + "/stations.csv", "--station", "s", "--seconds", "0.5", "--stats"},
                            &out),
                  1)
            << out;
        EXPECT_NE(out.find("cannot stream to " + server + ": Unsupported settings. (" + c.encoder + ": " + c.kind +
                           " stream carries MP2, AAC-HE, AAC-HEv2, AAC-LC, MP2-DM)"),
                  std::string::npos)
            << out;
        EXPECT_EQ(StatValue(out, "stream_status"), 1) << out;
    }
    EXPECT_EQ(icecast.sourceLogins("/feed"), 0) << icecast.log();
    EXPECT_EQ(icecast.sourceLogins("/sc"), 0) << icecast.log();
    vexatest::runCommand("rm -rf '" + dir + "'");
}
