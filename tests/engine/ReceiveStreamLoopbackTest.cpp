// tools/vexa-engine receiving, in real time over loopback, streams its own
// send path never makes: L16 in packets of 10 ms and of 2.5 ms played in
// 20 ms device blocks (the longest the controller plays), every sample
// checked against what was sent; and running streams that a stranger's
// datagrams try to break, malformed ones on an RTP stream and payload
// types a call did not negotiate on a SIP call.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "EngineDriverPeer.h"
#include "KamailioPeer.h"
#include "PacedSender.h"
#include "PeerProcess.h"
#include "ReceivedAudio.h"
#include "RtpDatagram.h"
#include "ToneAnalysis.h"

using drivertest::ListeningDriver;
using drivertest::StatValue;
using rtptest::PacedSender;

namespace {

constexpr int kRate = 48000;
constexpr double kToneHz = 997;  // no packet holds whole periods
constexpr double kAmplitude = 0.5;
constexpr int kL16Mono48k = 0xC8;  // the system's own payload header: L16, 48 kHz, one channel
constexpr int kOwnPayloadType = 22;
constexpr int kMatchFrames = 64;

// A 16-bit tone that starts off zero, so the first sample heard marks it.
std::vector<int16_t> tone(double seconds, double hz, double amplitude) {
    const std::vector<double> s = vexatest::makeSine(static_cast<int>(seconds * kRate), kRate, hz, amplitude, 0.5);
    std::vector<int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<int16_t>(std::lround(s[i] * 32767));
    return out;
}

std::vector<std::vector<uint8_t>> l16Stream(const std::vector<int16_t>& samples, int packetFrames) {
    rtptest::Rtp first;
    first.payloadType = kOwnPayloadType;
    first.seq = 40000;  // runs through the wrap of the sequence numbers
    return rtptest::L16Packets(samples, 1, packetFrames, first, kL16Mono48k);
}

struct FollowReport {
    int64_t compared = 0;     // output frames checked against the sent samples
    int64_t mismatched = 0;
    int64_t firstMismatch = -1;  // output frame
    double jumpFrames = 0;    // the phase step there, in frames of the tone
    std::string describe() const {
        return "compared " + std::to_string(compared) + ", mismatched " + std::to_string(mismatched) +
               ", first at output frame " + std::to_string(firstMismatch) + " (a step of " +
               std::to_string(jumpFrames) + " frames)";
    }
};

// The tone's phase over `frames` output frames from `from`, in frames.
double phaseFrames(const receivetest::PlayedAudio& a, int64_t from, int frames) {
    std::vector<double> w;
    for (int64_t f = std::max<int64_t>(from, 0); f < from + frames && f < a.frames(); ++f)
        w.push_back(a.samples[static_cast<size_t>(f) * a.channels] / 2147483648.0);
    return vexatest::fitSine(w, a.rate, kToneHz).phase / (2 * M_PI * kToneHz) * a.rate;
}

// Every frame played from the first one heard must be the next sent
// sample (16 bits in the top of 32), on every channel, until the sent
// samples or the output end. The first frames heard may be any of the
// first second's: the receiver cuts what piled up before it played.
FollowReport follow(const receivetest::PlayedAudio& a, const std::vector<int16_t>& sent) {
    FollowReport r;
    int64_t start = 0;
    while (start < a.frames() && a.samples[static_cast<size_t>(start) * a.channels] == 0) ++start;
    auto matches = [&](int64_t out, int64_t in) {
        for (int c = 0; c < a.channels; ++c)
            if (a.samples[static_cast<size_t>(out) * a.channels + c] != static_cast<int32_t>(sent[in]) * 65536)
                return false;
        return true;
    };
    int64_t first = -1;  // the sent sample heard first
    for (int64_t in = 0; in < kRate && first < 0; ++in) {
        bool all = start + kMatchFrames <= a.frames() && in + kMatchFrames <= static_cast<int64_t>(sent.size());
        for (int k = 0; all && k < kMatchFrames; ++k) all = matches(start + k, in + k);
        if (all) first = in;
    }
    const int64_t offset = first - start;
    if (first < 0) {
        r.mismatched = 1;
        r.firstMismatch = start;
        return r;
    }
    for (int64_t out = start; out < a.frames() && out + offset < static_cast<int64_t>(sent.size()); ++out) {
        ++r.compared;
        if (matches(out, out + offset)) continue;
        if (r.mismatched++ == 0) r.firstMismatch = out;
    }
    if (r.firstMismatch > 0) {
        const int window = kRate / 20;
        r.jumpFrames = phaseFrames(a, r.firstMismatch + window, window) - phaseFrames(a, r.firstMismatch - window - 1, window);
    }
    return r;
}

// What the kernel charges a socket's receive buffer for one datagram of
// full size, data and bookkeeping.
constexpr long long kDatagramCharge = 2304;

// The receive buffer the media socket must hold for two seconds of
// packets at `packetsPerSecond`; where the system caps buffers lower and
// the test may not go beyond the cap (no CAP_NET_ADMIN: not root), the
// cap as the kernel reports it (doubled).
long long receiveBufferWanted(int packetsPerSecond) {
    const long long twoSeconds = 2LL * packetsPerSecond * kDatagramCharge;
    if (geteuid() == 0) return twoSeconds;
    std::ifstream capFile("/proc/sys/net/core/rmem_max");
    long long cap = 0;
    capFile >> cap;
    return std::min(twoSeconds, 2 * cap);
}

std::string l16Station(const std::string& dir, int jitterMs) {
    return receivetest::WriteStation(dir, "l16", "rtp", "L16", "mono", kRate, 768000, ",Extra jitter buffer",
                                     "," + std::to_string(jitterMs));
}

}  // namespace

// 30 s of a tone in packets of 480 and of 120 frames, sent in real time and
// played in blocks of 960 frames: every frame comes out as it was sent, no
// sample skipped, repeated or concealed. (The 600 ms jitter buffer lets a
// loaded machine stall the driver's threads that long: its play-out then
// catches up at once, which a device never does. The deviations that
// matter here are counted in packets and do not depend on it.)
TEST(ReceiveStreamLoopback, SmallL16PacketsPlaySampleExact) {
    struct Case {
        const char* name;
        int packetFrames;
    };
    const Case cases[] = {{"10 ms", 480}, {"2.5 ms", 120}};
    constexpr double kSeconds = 30;
    const std::string dir = vexatest::makeTempDir("vexa-rxsmall");
    const std::string stations = l16Station(dir, 600);
    const std::vector<int16_t> sent = tone(kSeconds, kToneHz, kAmplitude);
    // One stream after the other, each sent as soon as its receiver plays:
    // two at once on a loaded machine hold each other up until datagrams
    // overflow a socket.
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        const std::string out = dir + "/out" + std::to_string(k) + ".wav";
        ListeningDriver receiver;
        PacedSender sender;
        ASSERT_TRUE(receiver.start(dir, {"--stations", stations, "--station", "l16", "--block", "960", "--seconds",
                                         std::to_string(kSeconds + 4), "--output", out}));
        ASSERT_TRUE(drivertest::WaitForPlayOut(out, 0.2)) << receiver.output();
        ASSERT_TRUE(sender.start(receiver.port, l16Stream(sent, cases[k].packetFrames),
                                 cases[k].packetFrames / static_cast<double>(kRate)));
        sender.wait();
        ASSERT_EQ(receiver.finish(), 0) << receiver.output();
        const std::string stats = receiver.output();
        EXPECT_EQ(StatValue(stats, "lost_packets"), 0) << sender.sent() << " sent\n" << stats;
        // The socket holds two seconds of these packets, so that a receive
        // thread held up on a loaded machine loses none in the kernel.
        EXPECT_GE(StatValue(stats, "receive_buffer"), receiveBufferWanted(kRate / cases[k].packetFrames)) << stats;
        receivetest::PlayedAudio played;
        ASSERT_TRUE(receivetest::ReadPlayedWav(out, played));
        const FollowReport r = follow(played, sent);
        EXPECT_EQ(r.mismatched, 0) << r.describe() << "\n" << stats;
        EXPECT_GT(r.compared, static_cast<int64_t>((kSeconds - 2) * kRate)) << r.describe();
    }
    if (!HasFailure()) vexatest::runCommand("rm -rf '" + dir + "'");
}

namespace {

// Datagrams that fail the RTP checks: versions 0, 1 and 3, a CSRC list, an
// extension or padding that runs past the end.
std::vector<std::vector<uint8_t>> malformed(int count) {
    std::vector<std::vector<uint8_t>> out;
    for (int k = 0; k < count; ++k) {
        rtptest::Rtp p;
        p.seq = static_cast<uint16_t>(40100 + k);
        p.payloadType = kOwnPayloadType;
        p.payload = {static_cast<uint8_t>(kL16Mono48k), 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF};
        std::vector<uint8_t> d = rtptest::Build(p);
        switch (k % 6) {
            case 0: d[0] = 0x00; break;
            case 1: d[0] = 0x40; break;
            case 2: d[0] = 0xC0; break;
            case 3: d[0] |= 0x0F; break;                   // 60 CSRC bytes in 21
            case 4: d[0] |= 0x10; d[14] = 0; d[15] = 200; break;  // 800 extension bytes
            default: d[0] |= 0x20; d.back() = 250; break;  // 250 padding bytes
        }
        out.push_back(d);
    }
    return out;
}

}  // namespace

// Twenty malformed datagrams a second from a stranger while a stream
// plays: each is counted and dropped (the engine refuses those handed to
// it, the receive pass drops those from a source other than the running
// stream's), and the stream plays on sample for sample. A loaded machine
// may hold the receiver up until its queue runs dry, with or without the
// stranger; it then buffers anew and the samples no longer follow. Such a
// run is tried again, up to three times; the counts hold in every run.
TEST(ReceiveStreamLoopback, MalformedDatagramsNeverInterruptAStream) {
    constexpr double kSeconds = 12;
    constexpr int kAttempts = 3;
    const std::string dir = vexatest::makeTempDir("vexa-rxbad");
    const std::string stations = l16Station(dir, 600);
    const std::vector<int16_t> sent = tone(kSeconds, kToneHz, kAmplitude);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        SCOPED_TRACE(testing::Message() << "run " << attempt);
        ListeningDriver rx;
        ASSERT_TRUE(rx.start(dir, {"--stations", stations, "--station", "l16", "--seconds",
                                   std::to_string(kSeconds + 3), "--output", dir + "/out.wav"}));
        ASSERT_TRUE(drivertest::WaitForPlayOut(dir + "/out.wav", 0.2)) << rx.output();
        PacedSender stream, stranger;
        ASSERT_TRUE(stream.start(rx.port, l16Stream(sent, 480), 0.010));
        ASSERT_TRUE(stranger.start(rx.port, malformed(200), 0.050, 1.0));
        stranger.wait();
        stream.wait();
        ASSERT_EQ(rx.finish(), 0) << rx.output();
        const std::string stats = rx.output();
        const auto count = [&stats](const char* key) { return std::max(StatValue(stats, key), 0LL); };
        EXPECT_EQ(count("rx_result_1") + count("rx_result_2") + count("datagrams_foreign"), stranger.sent()) << stats;
        EXPECT_GT(StatValue(stats, "datagrams_foreign"), 0) << stats;
        EXPECT_EQ(StatValue(stats, "lost_packets"), 0) << stats;
        receivetest::PlayedAudio played;
        ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/out.wav", played));
        const FollowReport r = follow(played, sent);
        // Blocks played while buffering anew after the stream had started.
        const bool heldUp = count("rx_status_3") > 0;
        if (r.mismatched != 0 && heldUp && attempt < kAttempts) {
            std::printf("run %d: the receiver buffered anew (%s), tried again\n", attempt, r.describe().c_str());
            continue;
        }
        EXPECT_EQ(r.mismatched, 0) << r.describe() << "\n" << stats;
        EXPECT_GT(r.compared, static_cast<int64_t>((kSeconds - 2) * kRate)) << r.describe();
        break;
    }
    if (!HasFailure()) vexatest::runCommand("rm -rf '" + dir + "'");
}

// A receiver without a peer of its own (server mode) adopts the first
// sender whose stream it takes and sends the station's stream (from its
// own input) back to that sender's address and port, while it plays what
// the sender sends.
TEST(ReceiveStreamLoopback, ServerModeSendsItsStreamBackToTheSender) {
    constexpr double kSeconds = 4;
    const std::string dir = vexatest::makeTempDir("vexa-rxback");
    const std::string stations = l16Station(dir, 100);
    ASSERT_TRUE(drivertest::WriteToneWav(dir + "/own.wav", kRate, 1, kSeconds + 4, 440, kAmplitude));
    ListeningDriver rx;
    ASSERT_TRUE(rx.start(dir, {"--stations", stations, "--station", "l16", "--input", dir + "/own.wav", "--seconds",
                               std::to_string(kSeconds + 3), "--output", dir + "/out.wav"}));
    ASSERT_TRUE(drivertest::WaitForPlayOut(dir + "/out.wav", 0.2)) << rx.output();
    // The sender sends and takes what comes back on one port.
    drivertest::UdpCollector sender;
    const std::vector<std::vector<uint8_t>> stream = l16Stream(tone(kSeconds, kToneHz, kAmplitude), 480);
    const auto start = std::chrono::steady_clock::now();
    for (size_t k = 0; k < stream.size(); ++k) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * k));
        ASSERT_TRUE(sender.send(rx.port, stream[k]));
    }
    ASSERT_EQ(rx.finish(), 0) << rx.output();
    const std::string stats = rx.output();
    EXPECT_EQ(StatValue(stats, "lost_packets"), 0) << stats;
    EXPECT_GT(StatValue(stats, "rx_result_0"), 300) << stats;
    // The station's own L16 mono stream, in the system's payload header.
    const std::vector<drivertest::Datagram> back = sender.Take();
    long long own = 0;
    for (const drivertest::Datagram& d : back)
        if (d.size() > 13 && (d[1] & 0x7F) == kOwnPayloadType && d[12] == kL16Mono48k) ++own;
    EXPECT_GT(own, 200) << back.size() << " datagrams came back\n" << stats;
    EXPECT_GE(StatValue(stats, "datagrams"), own) << stats;
    receivetest::PlayedAudio played;
    ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/out.wav", played));
    const FollowReport r = follow(played, tone(kSeconds, kToneHz, kAmplitude));
    EXPECT_EQ(r.mismatched, 0) << r.describe() << "\n" << stats;
    if (!HasFailure()) vexatest::runCommand("rm -rf '" + dir + "'");
}

namespace {

constexpr double kCalleeHz = 440;
constexpr double kForeignHz = 3000;

// What a stranger sends into a PCMU call: L16 stereo at 44.1 kHz
// (payload type 10) of another tone, PCMA and a dynamic type.
std::vector<std::vector<uint8_t>> foreignPayloads(int count) {
    const std::vector<int16_t> mono = tone(0.02, kForeignHz, kAmplitude);
    std::vector<int16_t> stereo;
    for (int i = 0; i < 441; ++i) stereo.insert(stereo.end(), {mono[i], mono[i]});
    std::vector<std::vector<uint8_t>> out;
    for (int k = 0; k < count; ++k) {
        rtptest::Rtp p;
        p.seq = static_cast<uint16_t>(k);
        p.timestamp = static_cast<uint32_t>(k) * 441;
        p.ssrcWord = 0x0DF0AD0B;
        const int type = k % 3;
        p.payloadType = type == 0 ? 10 : type == 1 ? 8 : 96;
        if (type == 0)
            for (int16_t v : stereo) p.payload.insert(p.payload.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        else
            p.payload.assign(160, 0x55);
        out.push_back(rtptest::Build(p));
    }
    return out;
}

}  // namespace

// Two drivers in a PCMU call through kamailio; a stranger on another port
// of the callee's host sends 50 datagrams a second of other payload types
// to the caller's media port, from as soon as it is bound until well into
// the call. The caller drops every one: the engine refuses those handed to
// it, the receive pass drops those from a source other than the running
// stream, and the caller plays the callee's tone without gaps and nothing
// of the stranger's.
TEST(ReceiveStreamLoopback, CallDropsPayloadTypesItDidNotNegotiate) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    vexatest::KamailioPeer kamailio(vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg");
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    const std::string dir = vexatest::makeTempDir("vexa-rxcall");
    const std::string registrar = "@127.0.0.1:" + std::to_string(kamailio.port());
    ASSERT_TRUE(vexatest::writeFile(dir + "/stations.csv",
                                    "profile,Server,User,Password,Protocol,Encoder,Mode,Sample-rate,Bitrate\n"
                                    "caller,bob,alice" + registrar + ",secret,nacip,G711-u,mono,48000,64000\n"
                                    "callee,alice,bob" + registrar + ",secret,nacip,G711-u,mono,48000,64000\n"));
    ASSERT_TRUE(drivertest::WriteToneWav(dir + "/callee.wav", kRate, 1, 1.0, kCalleeHz, kAmplitude));
    vexatest::PeerProcess callee;
    ASSERT_TRUE(callee.start({drivertest::DriverPath(), "--stations", dir + "/stations.csv", "--station", "callee",
                              "--answer", "--local-ip", "127.0.0.1", "--input", dir + "/callee.wav", "--sip-timeout",
                              "60", "--stats"},
                             dir + "/callee.out"));
    ASSERT_TRUE(kamailio.waitForContact("bob", true, 30000)) << callee.log();

    const int mediaPort = vexatest::freePort(vexatest::Proto::Udp);
    vexatest::PeerProcess caller;
    ASSERT_TRUE(caller.start({drivertest::DriverPath(), "--stations", dir + "/stations.csv", "--station", "caller",
                              "--call", "bob", "--register", "--local-ip", "127.0.0.1", "--rtp-port",
                              std::to_string(mediaPort), "--output", dir + "/caller-out.wav", "--sip-timeout", "60",
                              "--hangup-after", "6", "--stats"},
                             dir + "/caller.out"));
    ASSERT_TRUE(caller.waitUntilHolding(mediaPort, vexatest::Proto::Udp, drivertest::kDriverStartMs)) << caller.log();
    PacedSender stranger;
    ASSERT_TRUE(stranger.start(mediaPort, foreignPayloads(250), 0.020));
    stranger.wait();
    ASSERT_EQ(caller.wait(60000), 0) << caller.log();
    EXPECT_EQ(callee.wait(30000), 0) << callee.log();
    const std::string stats = caller.log();
    EXPECT_EQ(StatValue(stats, "call_up"), 1) << stats;
    EXPECT_EQ(StatValue(stats, "rx_codec"), 8) << stats;
    // Datagrams sent before the call's socket was bound went nowhere.
    const long long refused = std::max(0LL, StatValue(stats, "rx_result_6"));
    const long long foreign = StatValue(stats, "datagrams_foreign");
    EXPECT_GT(refused + foreign, 0) << stats;
    EXPECT_LE(refused + foreign, stranger.sent()) << stats;
    long long strangerTypes = 0;
    for (const char* key : {"rtp_received_pt8", "rtp_received_pt10", "rtp_received_pt96"})
        strangerTypes += std::max(0LL, StatValue(stats, key));
    EXPECT_EQ(strangerTypes, refused) << stats;

    receivetest::PlayedAudio played;
    ASSERT_TRUE(receivetest::ReadPlayedWav(dir + "/caller-out.wav", played));
    EXPECT_GT(played.frames(), 4 * played.rate);
    for (int ch = 0; ch < played.channels; ++ch) {
        SCOPED_TRACE(ch);
        const receivetest::ToneReport heard = receivetest::JudgeTone(played, ch, kCalleeHz, kAmplitude);
        EXPECT_GE(heard.audibleWindows, 40);
        EXPECT_LE(heard.gapWindows, 2) << "a loaded machine may drop a block";
        EXPECT_EQ(heard.wrongTone, 0);
        EXPECT_NEAR(heard.medianDb, 0.0, 0.6);
        EXPECT_LT(heard.rmsMedianDb, 0.5) << "nothing but the tone";
        EXPECT_EQ(receivetest::JudgeTone(played, ch, kForeignHz, kAmplitude).audibleWindows, 0);
    }
    if (!HasFailure()) vexatest::runCommand("rm -rf '" + dir + "'");
}
