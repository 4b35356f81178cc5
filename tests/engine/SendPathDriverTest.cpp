// The datagrams tools/vexa-engine sends for a table of stations and
// options, read from a UDP socket: payload type, sequence, timestamp steps,
// SSRC, marker, payload header, extensions and the stop packet; the station
// kinds it runs through the controller and the runs it refuses. (The
// datagrams of the kinds that send to no plain UDP peer are checked in
// process, in SendPathKindsTest.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Crc32.h"
#include "DatagramCapture.h"
#include "EngineDriverPeer.h"
#include "PeerProcess.h"
#include "WaveFiles.h"

using drivertest::Datagram;
using drivertest::RunDriver;
using drivertest::StatValue;
using drivertest::UdpCollector;
using drivertest::WriteToneWav;
using sendtest::ParseRtp;
using sendtest::RtpView;

namespace {

const char* kPassword = "secret";

struct DriverCase {
    const char* name;
    const char* protocol;
    const char* codec;
    const char* mode;
    int rate;
    int bitrate;
    const char* extra;          // further columns: Frames, Comp mode, ptime
    std::vector<std::string> options;
    int payloadType;            // expected
    uint32_t step;              // timestamp step per packet
    int headerByte;             // first payload byte (-1: not checked)
    bool ssrcFromPassword;
    bool stopPacket;
};

struct DriverRun {
    std::vector<Datagram> datagrams;
    std::string output;
    int exitCode = -1;
};

DriverRun runCase(const DriverCase& c, double seconds = 1.0, const std::vector<std::string>& speed = {"--fast"}) {
    DriverRun run;
    std::string dir = vexatest::makeTempDir("vexa-send");
    std::string csv = "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate,Password,Frames,Comp mode,ptime\n";
    csv += std::string(c.name) + ",127.0.0.1:9," + c.protocol + "," + c.codec + "," + c.mode + "," +
           std::to_string(c.rate) + "," + std::to_string(c.bitrate) + "," + kPassword + "," + c.extra + "\n";
    vexatest::writeFile(dir + "/stations.csv", csv);
    WriteToneWav(dir + "/tone.wav", c.rate, 2, seconds, 1000, 0.5);
    UdpCollector collector;
    std::vector<std::string> args = {"--stations", dir + "/stations.csv", "--station", c.name, "--input",
                                     dir + "/tone.wav", "--stats", "--send-to",
                                     "127.0.0.1:" + std::to_string(collector.port())};
    args.insert(args.end(), speed.begin(), speed.end());
    for (const std::string& o : c.options) {
        args.push_back("--option");
        args.push_back(o);
    }
    run.exitCode = RunDriver(args, &run.output);
    collector.WaitQuiet(300, 5000);
    run.datagrams = collector.Take();
    vexatest::runCommand("rm -rf '" + dir + "'");
    return run;
}

uint32_t passwordSsrc() { return crc(reinterpret_cast<const uint8_t*>(kPassword), 6); }

}  // namespace

TEST(SendPathDriver, DatagramsByCodecAndProtocol) {
    const DriverCase cases[] = {
        {"l16-48", "rtp", "L16", "stereo", 48000, 1536000, ",,", {}, 22, 256, 0xC9, true, true},
        {"l16-44", "rtp", "L16", "stereo", 44100, 1411200, ",,", {}, 10, 256, -1, true, true},
        {"l16-44m", "rtp", "L16", "mono", 44100, 705600, ",,", {}, 11, 512, -1, true, true},
        {"l24", "rtp", "L24", "stereo", 48000, 2304000, ",,", {}, 22, 192, 0x89, true, true},
        {"vuzu", "rtp", "VUZU", "stereo", 48000, 256000, ",,", {}, 22, 512, 0x09, true, true},
        {"vuzu-f4", "avrtp", "VUZU", "mono", 48000, 256000, "4,,", {}, 22, 64, 0x08, true, true},
        {"vuzu24", "rtp", "VUZU-24", "stereo", 48000, 512000, ",,", {}, 22, 512, 0x49, true, true},
        {"vuzu-s", "rtp", "VUZU-s", "mono", 48000, 51200, ",,", {}, 22, 192, 0x0A, true, true},
        {"pcma", "rtp", "G711-A", "mono", 48000, 64000, ",,", {}, 8, 160, -1, true, true},
        {"pcmu", "rtp", "G711-u", "mono", 48000, 64000, ",,", {}, 0, 160, -1, true, true},
        {"pcmu-f4", "rtp", "G711-u", "mono", 48000, 64000, "4,,", {}, 0, 640, -1, true, true},
        {"g722", "rtp", "G722", "mono", 48000, 64000, ",,", {}, 9, 160, -1, true, true},
        {"opus", "rtp", "Opus Audio", "stereo", 48000, 96000, ",,", {}, 21, 960, 24, true, true},
        {"opus-10ms", "rtp", "Opus Audio", "stereo", 48000, 64000, ",,10", {}, 21, 480, 16, true, true},
        {"mp2", "rtp", "MP2", "stereo", 48000, 256000, ",,", {}, 14, 2160, 0, true, true},
        {"mp2-dm", "rtp", "MP2-DM", "stereo", 48000, 256000, ",,", {}, 14, 2160, 0, true, true},
        {"mp2-ts", "rtp", "MP2", "stereo", 48000, 256000, ",,", {"23=1"}, 33, 2160, 0x47, true, true},
        {"aac-lc", "rtp", "AAC-LC", "stereo", 48000, 128000, ",,", {}, 14, 1920, 0, true, true},
        {"aac-ts", "rtp", "AAC-LC", "stereo", 48000, 128000, ",,", {"23=1"}, 33, 1920, 0x47, true, true},
        {"aac-he", "rtp", "AAC-HE", "stereo", 48000, 64000, ",,", {}, 14, 3840, 0, true, true},
        {"aac-ld", "rtp", "AAC-LD", "stereo", 48000, 128000, ",,", {}, 14, 960, 0, true, true},
        {"aac-hev2", "rtp", "AAC-HEv2", "stereo", 48000, 32000, ",,", {}, 14, 3840, 0, true, true},
        // With SBR at half the rate one ELD unit covers two 512-frame blocks.
        {"aac-eld", "rtp", "AAC-ELD", "stereo", 48000, 96000, ",,", {}, 14, 1920, 0, true, true},
        {"aac-eld-m", "rtp", "AAC-ELD", "mono", 48000, 48000, ",,", {}, 14, 1920, 0, true, true},
        {"aac-eldv2", "rtp", "AAC-ELDV2", "stereo", 48000, 64000, ",,", {}, 14, 960, 0, true, true},
        {"mp2-24k", "rtp", "MP2", "mono", 24000, 64000, ",,", {}, 14, 2160, 0, true, true},
        {"opus-ld", "rtp", "Opus Low delay", "mono", 48000, 64000, ",,", {}, 21, 480, 16, true, true},
        {"opus-voice", "rtp", "Opus Voice", "mono", 48000, 32000, ",,", {}, 21, 480, 8, true, true},
        {"l16-4", "rtp", "L16", "4", 48000, 3072000, ",,", {}, 22, 128, 0xCB, true, true},
        {"l24-96", "rtp", "L24", "stereo", 96000, 4608000, ",,", {}, 22, 192, 0x99, true, true},
        {"vuzu-96", "rtp", "VUZU", "stereo", 96000, 984000, ",,", {}, 22, 512, 0x19, true, true},
        {"vuzu24-4", "rtp", "VUZU-24", "4", 48000, 1104000, ",,", {}, 22, 256, 0x4B, true, true},
        {"keepalive", "rtp", "Keep Alive", "mono", 48000, 0, ",,", {}, 97, 4096, 0, true, true},
        {"mcast", "mc-src", "L16", "stereo", 48000, 1536000, ",,", {}, 22, 256, 0xC9, true, true},
    };
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.name);
        DriverRun run = runCase(c);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_GE(run.datagrams.size(), 2u) << run.output;
        EXPECT_EQ(StatValue(run.output, "datagrams"), static_cast<long long>(run.datagrams.size()));
        size_t audio = run.datagrams.size() - (c.stopPacket ? 1 : 0);
        for (size_t i = 0; i < audio; ++i) {
            const Datagram& d = run.datagrams[i];
            RtpView v = ParseRtp(d);
            ASSERT_TRUE(v.valid) << i;
            EXPECT_EQ(v.payloadType, c.payloadType) << i;
            EXPECT_EQ(v.seq, static_cast<int>(i & 0xFFFF)) << i;
            EXPECT_EQ(v.timestamp, static_cast<uint32_t>(i) * c.step) << i;
            EXPECT_EQ(v.marker, i == 1) << i;
            // The receive path's statistics ("LS") go out on the RTP
            // transports only once the peer has reported, which it does not
            // here.
            EXPECT_FALSE(v.extension) << i;
            if (c.headerByte >= 0) {
                EXPECT_EQ(d[12], c.headerByte) << i;
            }
            if (c.ssrcFromPassword) {
                EXPECT_EQ(v.ssrcAsStored, passwordSsrc());
            }
            if (i > 0) {
                EXPECT_EQ(v.ssrcAsStored, ParseRtp(run.datagrams[0]).ssrcAsStored);
            }
            if (c.payloadType == 33) {
                EXPECT_EQ((d.size() - 12) % 188, 0u);
            }
            if (c.payloadType == 14) {
                // The MPEG audio header of RFC 2250, then an MPEG, ADTS or LOAS frame.
                EXPECT_EQ(std::memcmp(d.data() + 12, "\0\0\0\0", 4), 0) << i;
                EXPECT_TRUE(d[16] == 0xFF || d[16] == 0x56) << i;
            }
            if (c.payloadType == 97 && std::string(c.codec) == "Keep Alive") {
                EXPECT_EQ(d.size(), 16u);
            }
        }
        if (c.stopPacket) {
            RtpView stop = ParseRtp(run.datagrams.back());
            EXPECT_EQ(stop.payloadType, 0);
            EXPECT_EQ(stop.seq, static_cast<int>(audio & 0xFFFF));
            EXPECT_EQ(stop.timestamp, static_cast<uint32_t>(audio) * c.step);
            EXPECT_EQ(static_cast<int>(run.datagrams.back().size()), stop.payloadOffset);
        }
    }
}

// Packet counts follow the block length: 1 s of 48 kHz audio.
TEST(SendPathDriver, PacketCounts) {
    struct Count {
        DriverCase c;
        size_t packets;
    } cases[] = {
        {{"l16", "rtp", "L16", "stereo", 48000, 1536000, ",,", {}, 22, 256, -1, true, true}, 187 + 1},
        {{"g722", "rtp", "G722", "mono", 48000, 64000, ",,", {}, 9, 160, -1, true, true}, 50 + 1},
        {{"pcmu-f4", "rtp", "G711-u", "mono", 48000, 64000, "4,,", {}, 0, 640, -1, true, true}, 12 + 1},
        {{"vuzu-f4", "rtp", "VUZU", "mono", 48000, 256000, "4,,", {}, 22, 64, -1, true, true}, 750 + 1},
        // Keep-alive: the controller hands the capture entry the output
        // device's blocks as well as the input's, so one second makes 23
        // 4096-frame blocks: the first, the twelfth and the twenty-third go out.
        {{"keepalive", "rtp", "Keep Alive", "mono", 48000, 0, ",,", {}, 97, 4096, -1, true, true}, 3 + 1},
    };
    for (const Count& c : cases) {
        SCOPED_TRACE(c.c.name);
        DriverRun run = runCase(c.c);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.datagrams.size(), c.packets);
    }
}

// --pace N sends the input at N times real time: no sooner than that, and
// the same datagrams as --fast (a short block at the input's end included).
TEST(SendPathDriver, PaceSendsTheWholeInputAtItsPace) {
    const DriverCase c{"l16", "rtp", "L16", "stereo", 48000, 1536000, ",,", {}, 22, 256, -1, true, true};
    for (const std::string pace : {"4", "0.8"}) {
        SCOPED_TRACE(pace);
        DriverRun run = runCase(c, 0.6, {"--pace", pace});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const size_t at = run.output.find("\nseconds=");
        ASSERT_NE(at, std::string::npos) << run.output;
        EXPECT_GE(std::atof(run.output.c_str() + at + 9), 0.6 / std::stod(pace) - 0.01) << run.output;
        EXPECT_EQ(StatValue(run.output, "frames_in"), 28800) << run.output;
        // 112 full blocks and the stop datagram.
        EXPECT_EQ(run.datagrams.size(), 112u + 1u);
    }
}

// Compatibility mode: the two header blocks on packets 2 and 3, payload
// type 97 and the two 56-byte stop datagrams.
TEST(SendPathDriver, CompatibilityMode) {
    DriverCase c{"mayah", "rtp", "MP2", "stereo", 48000, 256000, ",mayah,", {}, 97, 2160, -1, true, false};
    DriverRun run = runCase(c);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_GT(run.datagrams.size(), 6u);
    for (size_t i = 0; i + 2 < run.datagrams.size(); ++i) {
        RtpView v = ParseRtp(run.datagrams[i]);
        EXPECT_EQ(v.payloadType, 97);
        EXPECT_EQ(v.extension, i == 2 || i == 3) << i;
        if (v.extension) {
            EXPECT_EQ(run.datagrams[i][12], 0x00);
            EXPECT_EQ(run.datagrams[i][13], 0x45);
            EXPECT_EQ(v.extensionWords, 9);
        }
    }
    for (size_t i = run.datagrams.size() - 2; i < run.datagrams.size(); ++i) {
        const Datagram& d = run.datagrams[i];
        ASSERT_EQ(d.size(), 56u);
        EXPECT_EQ(d[0], 0x90);
        EXPECT_EQ(d[1], 0x0E);
        EXPECT_EQ(d[12 + 8], 0xFF);
        EXPECT_EQ(d[12 + 9], 0xFF);
    }
}

// Option 18: every packet goes out again 5 packets (100 ms) later, marked
// in the timestamp's top byte.
TEST(SendPathDriver, TimeDiversityDuplicate) {
    DriverCase c{"dup", "rtp", "G711-u", "mono", 48000, 64000, ",,", {"18=100"}, 0, 160, -1, true, true};
    DriverRun run = runCase(c);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<int> originals, copies;
    for (const Datagram& d : run.datagrams) {
        RtpView v = ParseRtp(d);
        if (v.payloadType != 0 || d.size() == 12) continue;
        if (d[4] == 20) originals.push_back(v.seq);
        if (d[4] == 21) copies.push_back(v.seq);
    }
    // 50 packets; from the sixth call on each also sends the copy of the
    // packet five before it, the stop packet included.
    ASSERT_EQ(originals.size(), 50u);
    ASSERT_EQ(copies.size(), 46u);
    for (size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(copies[i], static_cast<int>(i));
}

// Protocols 42 and 43 are carried by the controller itself: nothing leaves
// through the send callback.
TEST(SendPathDriver, ExternalTransportsSendNothing) {
    for (const char* keyword : {"srt-tx", "srt-rx"}) {
        DriverCase c{"srt", keyword, "L16", "stereo", 48000, 1536000, ",,", {}, 22, 256, -1, true, false};
        DriverRun run = runCase(c, 0.3);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.datagrams.empty()) << keyword;
    }
}

TEST(SendPathDriver, BadArgumentsAndFiles) {
    std::string out;
    EXPECT_EQ(RunDriver({"--bogus"}, &out), 2);
    EXPECT_NE(out.find("unknown argument"), std::string::npos);
    EXPECT_EQ(RunDriver({"--option", "24=1", "--seconds", "1"}, &out), 2);
    EXPECT_EQ(RunDriver({"--option", "x", "--seconds", "1"}, &out), 2);
    EXPECT_EQ(RunDriver({"--seconds", "-1"}, &out), 2);
    EXPECT_EQ(RunDriver({"--stations", "a.csv"}, &out), 2);
    EXPECT_EQ(RunDriver({}, &out), 2);
    EXPECT_EQ(RunDriver({"--send-to", "nohostport", "--seconds", "0.1"}, &out), 1);
    EXPECT_EQ(RunDriver({"--input", "/nonexistent.wav"}, &out), 1);
    EXPECT_NE(out.find("/nonexistent.wav"), std::string::npos);
    std::string dir = vexatest::makeTempDir("vexa-send");
    vexatest::writeFile(dir + "/s.csv", "profile,Server,Protocol,Encoder\nA,h:1,rtp,L16\n");
    EXPECT_EQ(RunDriver({"--stations", dir + "/s.csv", "--station", "B", "--seconds", "0.1"}, &out), 1);
    EXPECT_NE(out.find("no station named \"B\""), std::string::npos);
    EXPECT_EQ(RunDriver({"--stations", dir + "/missing.csv", "--station", "A", "--seconds", "0.1"}, &out), 1);
    vexatest::writeFile(dir + "/bad.wav", "RIFF....WAVEjunk");
    EXPECT_EQ(RunDriver({"--input", dir + "/bad.wav"}, &out), 1);
    // Neither --send-to nor --listen: the station runs without a
    // connection; the device captures, nothing is sent.
    EXPECT_EQ(RunDriver({"--stations", dir + "/s.csv", "--station", "A", "--seconds", "0.1", "--stats"}, &out), 0);
    EXPECT_EQ(StatValue(out, "datagrams"), 0) << out;
    EXPECT_GE(StatValue(out, "frames_in"), 4800) << out;
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// What the controller cannot run is refused before anything is sent: a SIP
// station's stream sent or received without its call control, --listen on
// a station that is not plain RTP, --listen with --send-to on another port
// (a station sends from and receives on its server's port), and a receive
// whose device cannot take the block or the input's rate.
TEST(SendPathDriver, RunsTheControllerCannotCarryAreRefused) {
    const std::string dir = vexatest::makeTempDir("vexa-send-refused");
    vexatest::writeFile(dir + "/s.csv",
                        "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                        "sip,127.0.0.1:9,sip,L16,stereo,48000,1536000\n"
                        "avsip,127.0.0.1:9,avsip,Opus Audio,stereo,48000,96000\n"
                        "sc-sip,127.0.0.1:9,sc-sip,AAC-LD,stereo,48000,128000\n"
                        "mc-src,239.1.2.3:5004,mc-src,L16,stereo,48000,1536000\n"
                        "rtp,127.0.0.1:9,rtp,L16,stereo,48000,1536000\n");
    ASSERT_TRUE(vexatest::WriteWave(dir + "/44k.wav", 2, 16, std::vector<int32_t>(2 * 4410), 44100));
    UdpCollector collector;
    const std::string to = "127.0.0.1:" + std::to_string(collector.port());
    const int listen = vexatest::freePort(vexatest::Proto::Udp);
    const std::string sipText = "a SIP station's stream needs --register, --call or --answer";
    const struct {
        const char* station;
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {"sip", {"--send-to", to}, sipText},
        {"avsip", {"--send-to", to, "--fast"}, sipText},
        {"sc-sip", {"--send-to", to}, sipText},
        {"sip", {"--listen", std::to_string(listen)}, sipText},
        {"mc-src", {"--listen", std::to_string(listen)}, "--listen takes a plain RTP station"},
        {"rtp", {"--listen", std::to_string(listen), "--send-to", to}, "give both one port"},
        {"rtp", {"--listen", std::to_string(listen), "--block", "8"}, "blocks of 16 to 4096 frames, not --block 8"},
        {"rtp", {"--listen", std::to_string(listen), "--input", dir + "/44k.wav"}, "--input is at 44100 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.station) + " " + (c.args.empty() ? "" : c.args[0]));
        std::vector<std::string> args = {"--stations", dir + "/s.csv", "--station", c.station, "--seconds", "0.3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(RunDriver(args, &out), 1) << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
    // With neither --send-to nor --listen nothing is streamed: a SIP
    // station runs locally.
    std::string out;
    EXPECT_EQ(RunDriver({"--stations", dir + "/s.csv", "--station", "sip", "--seconds", "0.3", "--stats"}, &out), 0)
        << out;
    EXPECT_EQ(StatValue(out, "datagrams"), 0) << out;
    collector.WaitQuiet(200, 1000);
    EXPECT_TRUE(collector.Take().empty());
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// The other kinds run through the controller with --send-to as their
// server: an AV kind sends its audio from the server's port, a multicast
// source to the group (here a unicast address), an sc- kind from each of
// the machine's source addresses; the web kinds leave the transport to the
// engine and send no datagram to the peer. Each captures the input whole.
TEST(SendPathDriver, OtherKindsRunThroughTheController) {
    const std::string dir = vexatest::makeTempDir("vexa-send-kinds");
    vexatest::writeFile(dir + "/s.csv",
                        "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                        "avrtp,127.0.0.1:9,avrtp,L16,stereo,48000,1536000\n"
                        "sc-avrtp,127.0.0.1:9,sc-avrtp,L16,stereo,48000,1536000\n"
                        "sc-rtp,127.0.0.1:9,sc-rtp,L16,stereo,48000,1536000\n"
                        "mc-src,127.0.0.1:9,mc-src,L16,stereo,48000,1536000\n"
                        "webtcp,127.0.0.1:9,webtcp,L16,stereo,48000,1536000\n"
                        "webclient,127.0.0.1:9,webclient,L16,stereo,48000,1536000\n");
    ASSERT_TRUE(WriteToneWav(dir + "/tone.wav", 48000, 2, 0.5, 1000, 0.5));
    const struct {
        const char* station;
        bool sends;
    } cases[] = {
        {"avrtp", true},   {"sc-avrtp", true}, {"sc-rtp", true},   {"mc-src", true},
        {"webtcp", false}, {"webclient", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.station);
        UdpCollector collector;
        std::string out;
        ASSERT_EQ(RunDriver({"--stations", dir + "/s.csv", "--station", c.station, "--input", dir + "/tone.wav",
                             "--fast", "--stats", "--send-to", "127.0.0.1:" + std::to_string(collector.port())},
                            &out),
                  0)
            << out;
        collector.WaitQuiet(300, 5000);
        const std::vector<Datagram> datagrams = collector.Take();
        EXPECT_EQ(StatValue(out, "frames_in"), 24000) << out;
        EXPECT_EQ(StatValue(out, "worker_dropped"), 0) << out;
        EXPECT_EQ(StatValue(out, "datagrams"), static_cast<long long>(datagrams.size())) << out;
        if (!c.sends) {
            EXPECT_TRUE(datagrams.empty()) << out;
            continue;
        }
        // 93 blocks of 256 frames from each source address, and the stop
        // packets.
        ASSERT_GE(datagrams.size(), 94u) << out;
        EXPECT_EQ(datagrams.size() % 94, 0u) << out;
        for (const Datagram& d : datagrams) {
            const RtpView v = ParseRtp(d);
            ASSERT_TRUE(v.valid);
            if (d.size() > 12) {
                EXPECT_EQ(v.payloadType, 22);
            }
        }
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// A real-time send of a plain RTP station goes through the controller with
// --send-to as the station's server: every datagram its sockets took
// arrives, the input is captured whole, and a server the controller refuses
// ends the run with the controller's own text.
TEST(SendPathDriver, RealTimeSendThroughTheController) {
    const std::string dir = vexatest::makeTempDir("vexa-send-rt");
    vexatest::writeFile(dir + "/s.csv",
                        "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                        "opus,127.0.0.1:9,rtp,Opus Audio,stereo,48000,96000\n");
    ASSERT_TRUE(WriteToneWav(dir + "/tone.wav", 48000, 2, 1.0, 1000, 0.5));
    {
        UdpCollector collector;
        std::string out;
        ASSERT_EQ(RunDriver({"--stations", dir + "/s.csv", "--station", "opus", "--input", dir + "/tone.wav",
                             "--stats", "--send-to", "127.0.0.1:" + std::to_string(collector.port())},
                            &out),
                  0)
            << out;
        collector.WaitQuiet(300, 5000);
        const std::vector<Datagram> datagrams = collector.Take();
        long long bytes = 0;
        for (const Datagram& d : datagrams) bytes += static_cast<long long>(d.size());
        // 50 packets of 20 ms and the stop message.
        EXPECT_EQ(StatValue(out, "datagrams"), static_cast<long long>(datagrams.size())) << out;
        EXPECT_GE(datagrams.size(), 50u) << out;
        EXPECT_EQ(StatValue(out, "bytes"), bytes) << out;
        // The device captures whole blocks: the last one may reach past the
        // input, with silence.
        EXPECT_GE(StatValue(out, "frames_in"), 48000) << out;
        EXPECT_EQ(StatValue(out, "worker_dropped"), 0) << out;
        EXPECT_EQ(StatValue(out, "codec"), 22) << out;
    }
    const struct {
        const char* to;
        const char* text;
    } refused[] = {
        {"127.0.0.1:0", "Wrong parameter in server settings."},
        {"127.0.0.1:x", "Wrong parameter in server settings."},
        {"no-such-host.invalid:5004", "Can not find server: opus"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.to);
        std::string out;
        EXPECT_EQ(RunDriver({"--stations", dir + "/s.csv", "--station", "opus", "--seconds", "0.5", "--send-to", r.to},
                            &out),
                  1);
        EXPECT_NE(out.find(r.text), std::string::npos) << out;
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}

// The controller also carries a real-time send whose input has another rate
// than the station (the device runs at the input's rate and the engine
// converts), one with --block device buffers, and --mono-input: an L16 mono
// stream of a file whose left channel holds a tone and whose right one is
// silent carries the tone from the left and silence from the right.
TEST(SendPathDriver, RealTimeSendThroughTheControllerTakesRateBlockAndMonoInput) {
    const std::string dir = vexatest::makeTempDir("vexa-send-rt-opts");
    vexatest::writeFile(dir + "/s.csv",
                        "profile,Server,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                        "l16,127.0.0.1:9,rtp,L16,mono,48000,768000\n");
    for (const int rate : {44100, 48000}) {
        std::vector<int32_t> samples;
        for (int f = 0; f < rate / 2; ++f) {
            samples.push_back(static_cast<int32_t>(0.5 * 2147483647.0 * std::sin(2 * M_PI * 1000.0 * f / rate)));
            samples.push_back(0);
        }
        ASSERT_TRUE(vexatest::WriteWave(dir + "/in" + std::to_string(rate) + ".wav", 2, 16, samples, rate));
    }
    const struct {
        int rate;
        const char* block;
        const char* mono;
        bool tone;
    } cases[] = {
        {44100, "256", "0", true},
        {48000, "1024", "0", true},
        {48000, "256", "2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " block " + c.block + " mono " + c.mono);
        UdpCollector collector;
        std::string out;
        ASSERT_EQ(RunDriver({"--stations", dir + "/s.csv", "--station", "l16", "--input",
                             dir + "/in" + std::to_string(c.rate) + ".wav", "--block", c.block, "--mono-input", c.mono,
                             "--stats", "--send-to", "127.0.0.1:" + std::to_string(collector.port())},
                            &out),
                  0)
            << out;
        collector.WaitQuiet(300, 5000);
        const std::vector<Datagram> datagrams = collector.Take();
        EXPECT_EQ(StatValue(out, "input_rate"), c.rate) << out;
        EXPECT_EQ(StatValue(out, "network_rate"), 48000) << out;
        // Whole device blocks of --block frames, the input captured whole.
        const long long frames = StatValue(out, "frames_in");
        EXPECT_GE(frames, c.rate / 2) << out;
        EXPECT_EQ(frames % std::stoi(c.block), 0) << out;
        EXPECT_EQ(StatValue(out, "datagrams"), static_cast<long long>(datagrams.size())) << out;
        long long loud = 0;
        long long audio = 0;
        for (const Datagram& d : datagrams) {
            const RtpView v = ParseRtp(d);
            if (!v.valid || d.size() <= static_cast<size_t>(v.payloadOffset) + 2) continue;
            // The samples end the payload (a header byte of the stream may
            // come before them).
            const size_t samples = (d.size() - static_cast<size_t>(v.payloadOffset)) / 2;
            audio += static_cast<long long>(samples) * 2;
            for (size_t i = d.size() - samples * 2; i + 1 < d.size(); i += 2)
                if (std::abs(static_cast<int16_t>((d[i] << 8) | d[i + 1])) > 1000) ++loud;
        }
        // Half a second of 16-bit mono at 48 kHz, less what the start takes.
        EXPECT_GT(audio, 40000) << out;
        if (c.tone)
            EXPECT_GT(loud, 10000) << out;
        else
            EXPECT_EQ(loud, 0) << out;
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}
