// Calls whose peer names several formats or moves the call to another,
// through the controller with the program's own settings, against peers
// of the test's own: a G.722 station that places its call (the connect and
// call buttons) to sipp, which answers with two formats or moves the call
// to another by re-INVITE, the callee's stream sent by the test from the
// socket sipp's SDP names and what the station sends read off the wire
// (tshark); and a station that waits for calls, called by a caller of the
// test's own (CallScene) who re-offers the call in another format, or the
// same one under another number, by re-INVITE and by UPDATE. The peer's
// stream follows what it agreed (a tone, in each packet's own format), with
// stray packets of a type the call did not agree on slipped in; the played
// output is read in windows of 20 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "HeldCall.h"
#include "OpusToneStream.h"
#include "PacketCapture.h"
#include "RtpWire.h"
#include "SipMessageText.h"
#include "SipStatus.h"
#include "SippPeer.h"
#include "ToneAnalysis.h"

using namespace ctltest;
using vexatest::CapturedDatagram;
using vexatest::kOpusRtpClock;
using vexatest::kPcmaPayloadType;
using vexatest::kPcmuPayloadType;
using vexatest::kTelephonyRtpClock;
using vexatest::SipCaller;
using Offer = vexatest::SipCaller::Offer;
using sipstack::kStatusOk;

namespace {

// A packet's time (20 ms) in ticks of the 8 kHz clock of PCMA, PCMU and
// G.722 (whose RTP clock is 8 kHz too).
constexpr int kTelephonyTicksPerPacket = kTelephonyRtpClock * kPacketMs / 1000;
// A stray packet carries a tone of its own, so the output tells whether
// it played.
constexpr double kStrayHz = 2000;
// G.729, a format none of the calls agree on.
constexpr int kG729PayloadType = 18;
constexpr int kCallWithinMs = 20000;  // a call set up on a loaded machine
constexpr int kHeardWithinMs = 10000;
// How long each stretch of a call is listened to, and how often a stray
// packet is slipped in meanwhile.
constexpr int kListenMs = 2500;
constexpr int kStrayEveryMs = 200;
// What is still on its way to the output once a stretch ends: the receive
// path's latency and a poll.
constexpr int kPlayedOutMs = 600;
// The first packet in the new format after the answer that moved the call:
// the goal is 60 ms (the encoder is reopened before the answer goes out);
// a loaded machine may hold the send path up for a few packets.
constexpr long long kNewFormatWithinMs = 300;
// A window where something besides the peer's tone stands out: what is
// left of it once the tone is taken out is above this (a packet decoded
// in the wrong format leaves about the tone's own level, a clean stream
// the coder's noise, some 35 dB below).
constexpr double kBurstRms = kPeerLevel / 8;
// The stray packets' tone never plays: below the level at which a window
// counts as carrying a tone (a stray played fills a window or two halves
// at the peer's level; a click at the change leaves a few per cent).
constexpr double kStrayAtMost = kPlaying;

// The peer's stream as the test sends it: the tone of kPeerHz in the
// format set last (from any thread), or alternating packet by packet
// between that one and a second; a stray packet asked for goes just before
// the stream's next packet, under its number and time, with the tone of
// kStrayHz, as a sender would slip a packet of another type into its
// stream (played, it would take the place of the packet after it).
class PeerStream {
public:
    virtual ~PeerStream() = default;
    // The datagrams of the pacer's next step.
    std::vector<std::vector<uint8_t>> next() {
        const int other = alternate_.load();
        const int type = other >= 0 && sent_ % 2 == 1 ? other : payloadType_.load();
        std::vector<uint8_t> packet = toneIn(type);
        ++sent_;
        std::vector<std::vector<uint8_t>> datagrams;
        int strayType = -1;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!strays_.empty()) {
                strayType = strays_.front();
                strays_.pop_front();
            }
        }
        if (strayType >= 0) {
            std::vector<uint8_t> stray = strayIn(strayType);
            // The number, timestamp and source of the packet it goes before.
            std::copy(packet.begin() + 2, packet.begin() + static_cast<std::ptrdiff_t>(vexatest::kRtpHeaderBytes),
                      stray.begin() + 2);
            datagrams.push_back(std::move(stray));
            ++straysSent_;
        }
        datagrams.push_back(std::move(packet));
        return datagrams;
    }
    void setPayloadType(int type) { payloadType_ = type; }
    // Every second packet of `type` from now on (-1: none).
    void alternateWith(int type) { alternate_ = type; }
    void slipIn(int type) {
        std::lock_guard<std::mutex> g(lock_);
        strays_.push_back(type);
    }
    int straysSent() const { return straysSent_.load(); }
    // Slips in a stray packet of each type in turn, one every
    // kStrayEveryMs, while the console polls; true once all went.
    bool slipInWhilePolling(Console& console, const std::vector<int>& types, int ms) {
        const int before = straysSent();
        int asked = 0;
        for (int elapsed = 0; elapsed < ms; elapsed += kStrayEveryMs, ++asked) {
            slipIn(types[static_cast<size_t>(asked) % types.size()]);
            console.pollUntil([] { return false; }, kStrayEveryMs);
        }
        return console.pollUntil([&] { return straysSent() - before == asked; }, 2000);
    }

protected:
    explicit PeerStream(int payloadType) : payloadType_(payloadType) {}
    virtual std::vector<uint8_t> toneIn(int type) = 0;
    virtual std::vector<uint8_t> strayIn(int type) = 0;

private:
    std::atomic<int> payloadType_;
    std::atomic<int> alternate_{-1};
    long sent_ = 0;
    std::mutex lock_;
    std::deque<int> strays_;
    std::atomic<int> straysSent_{0};
};

// The senders of the peer's stream and of its strays: the tone at hz
// from the peer's source, each packet in the type asked for.
template <typename Sender>
Sender senderAt(double hz) {
    return Sender(hz, kPeerSsrc);
}
template <>
vexatest::OpusToneSender senderAt<vexatest::OpusToneSender>(double hz) {
    return vexatest::OpusToneSender(hz, kPeerSsrc, 0);
}

// The stream of a sender: G.722, PCMA or PCMU (G722ToneSender; a stray in
// its own format where its type is one of those, else coded as PCMU under
// its type), or Opus under a dynamic number (OpusToneSender, a stray Opus
// too).
template <typename Sender>
class ToneStream : public PeerStream {
public:
    explicit ToneStream(int payloadType) : PeerStream(payloadType) {}

private:
    std::vector<uint8_t> toneIn(int type) override { return packetIn(tone_, type); }
    std::vector<uint8_t> strayIn(int type) override { return packetIn(stray_, type); }
    static std::vector<uint8_t> packetIn(Sender& sender, int type) {
        sender.setPayloadType(type);
        return sender.next();
    }
    Sender tone_ = senderAt<Sender>(kPeerHz);
    Sender stray_ = senderAt<Sender>(kStrayHz);
};
using TelephonyStream = ToneStream<G722ToneSender>;
using OpusStream = ToneStream<vexatest::OpusToneSender>;

// Listens to the call for ms while the console polls; the windows played
// by then, where that stretch ends.
size_t listenFor(Console& console, int ms) {
    console.pollUntil([] { return false; }, ms);
    return windowsPlayed(console);
}

// What the studio played in the windows from `from` up to `to`: the
// longest run of windows without the peer's tone and the longest run of
// windows where something besides it stands out (in ms), and the loudest
// the stray packets' tone got.
struct Heard {
    int silentMs = 0;
    int burstMs = 0;
    double strayLevel = 0;
    size_t windows = 0;
};

Heard heardIn(Console& console, size_t from, size_t to) {
    Heard h;
    int channels = 0;
    const std::vector<int32_t> out = console.backend->capturedOutput("Studio", &channels);
    if (channels <= 0) return h;
    const size_t frames = out.size() / static_cast<size_t>(channels);
    to = std::min(to, frames / kWindowFrames);
    int silent = 0, burst = 0;
    for (size_t w = from; w < to; ++w, ++h.windows) {
        std::vector<double> left(kWindowFrames);
        for (size_t f = 0; f < kWindowFrames; ++f)
            left[f] = out[(w * kWindowFrames + f) * static_cast<size_t>(channels)];
        const vexatest::SineFit tone = vexatest::fitSine(left, 48000, kPeerHz);
        const std::vector<double> fitted =
            vexatest::makeSine(static_cast<int>(kWindowFrames), 48000, kPeerHz, tone.amplitude, tone.phase);
        double rest = 0;
        for (size_t f = 0; f < kWindowFrames; ++f) rest += (left[f] - fitted[f]) * (left[f] - fitted[f]);
        rest = std::sqrt(rest / kWindowFrames);
        silent = tone.amplitude > kPlaying ? 0 : silent + 1;
        burst = rest > kBurstRms ? burst + 1 : 0;
        h.silentMs = std::max(h.silentMs, silent * kWindowMs);
        h.burstMs = std::max(h.burstMs, burst * kWindowMs);
        h.strayLevel = std::max(h.strayLevel, vexatest::fitSine(left, 48000, kStrayHz).amplitude);
    }
    return h;
}

// The peer's tone played on in those windows, without a gap or a burst
// longer than a packet late on a loaded machine costs, and no stray packet
// was heard.
void expectPlaysOn(Console& console, size_t from, size_t to, const char* stretch) {
    const Heard h = heardIn(console, from, to);
    std::printf("%s: %zu windows, the tone silent at most %d ms, a burst at most %d ms, the stray tone at %.1f%% "
                "of the peer's\n",
                stretch, h.windows, h.silentMs, h.burstMs, 100.0 * h.strayLevel / kPeerLevel);
    EXPECT_GT(h.windows, 0u) << stretch;
    EXPECT_LE(h.silentMs, kPlaysOnSilentAtMostMs) << stretch << ": the peer plays on";
    EXPECT_LE(h.burstMs, kPlaysOnSilentAtMostMs) << stretch << ": without a burst";
    EXPECT_LT(h.strayLevel, kStrayAtMost) << stretch << ": a stray packet never plays";
}

// The return stream across a change of format at `answer` (its time on
// the datagrams' clock): what went before it and what went after.
struct Change {
    int before = 0;         // datagrams before the answer
    int after = 0;          // and after it
    bool changed = false;   // a packet of the new type came
    double firstNew = 0;    // the first of them, in s after the answer (negative: before it)
    double firstAfter = -1; // the first after the answer, in s
};

// One stream (one SSRC) numbered on without a break across the change,
// of `typeBefore` until the change and of `typeAfter` from it on (every
// packet after the answer of the new type), its timestamps on at `clock`
// ticks a second: each packet `ticksPerPacket` (20 ms) on from the one
// before, and across the whole stream as far as the time it took.
Change expectChangedStream(const std::vector<CapturedDatagram>& wire, double answer, int typeBefore, int typeAfter,
                           int clock, int ticksPerPacket) {
    Change c;
    EXPECT_GT(wire.size(), 2u);
    if (wire.size() < 2) return c;
    // The packets out of their place: of another type than the new one
    // after the answer, or after the first of the new type; of another
    // type than the old one before that.
    int otherAfterAnswer = 0, otherAfterChange = 0, otherBefore = 0;
    bool& changed = c.changed;
    for (const CapturedDatagram& d : wire) {
        const int type = vexatest::rtpPayloadType(d.payload);
        if (d.time <= answer) {
            ++c.before;
        } else {
            ++c.after;
            if (c.firstAfter < 0) c.firstAfter = d.time - answer;
            otherAfterAnswer += type != typeAfter;
        }
        if (!changed && type == typeAfter) {
            changed = true;
            c.firstNew = d.time - answer;
        }
        if (changed)
            otherAfterChange += type != typeAfter;
        else
            otherBefore += type != typeBefore;
    }
    EXPECT_EQ(otherAfterAnswer, 0) << "every packet after the answer is of " << typeAfter;
    EXPECT_EQ(otherAfterChange, 0) << "none of another type once the stream changed";
    EXPECT_EQ(otherBefore, 0) << "until then, every packet is of " << typeBefore;
    std::vector<uint32_t> sources;
    for (const CapturedDatagram& d : wire) sources.push_back(vexatest::rtpSsrc(d.payload));
    std::sort(sources.begin(), sources.end());
    EXPECT_EQ(std::unique(sources.begin(), sources.end()) - sources.begin(), 1) << "one stream across the change";
    EXPECT_EQ(vexatest::expectUnbrokenNumbering(wire), 0) << "numbered on across the change";
    // Each packet's timestamp a packet's time on from the one before.
    int offClock = 0;
    for (size_t i = 1; i < wire.size(); ++i) {
        const uint32_t step = vexatest::rtpTimestamp(wire[i].payload) - vexatest::rtpTimestamp(wire[i - 1].payload);
        const uint16_t packets =
            static_cast<uint16_t>(vexatest::rtpSequence(wire[i].payload) - vexatest::rtpSequence(wire[i - 1].payload));
        if (step != static_cast<uint32_t>(ticksPerPacket) * packets) {
            if (++offClock <= 3) ADD_FAILURE() << "the timestamp " << step << " on after " << packets << " packet(s)";
        }
    }
    EXPECT_EQ(offClock, 0) << "the timestamps run on, " << ticksPerPacket << " a packet";
    const uint32_t span = vexatest::rtpTimestamp(wire.back().payload) - vexatest::rtpTimestamp(wire.front().payload);
    const double clockSeconds = span / static_cast<double>(clock);
    const double wallSeconds = wire.back().time - wire.front().time;
    std::printf("the stream: %d datagrams before the answer, %d after it; the first of the new type %s%.0f ms after "
                "it, the first after it %.0f ms; its timestamps span %.2f s over %.2f s\n",
                c.before, c.after, changed ? "" : "(none) ", c.firstNew * 1000, c.firstAfter * 1000, clockSeconds,
                wallSeconds);
    EXPECT_NEAR(clockSeconds, wallSeconds, kClockAgainstArrivalsSeconds) << "the timestamps keep the clock";
    EXPECT_TRUE(changed) << "the stream changes to " << typeAfter;
    if (changed) {
        EXPECT_LE(c.firstNew * 1000, kNewFormatWithinMs) << "the new format follows the answer at once";
    }
    EXPECT_GE(c.firstAfter, 0) << "the stream goes on after the answer";
    EXPECT_LE(c.firstAfter * 1000, kNewFormatWithinMs);
    return c;
}

// The first datagram of `signalling` whose text starts with `start`, whose
// CSeq is `cseq` and that went to (toSipp) or came from sipp's port; null
// when none.
const CapturedDatagram* sipMessage(const std::vector<CapturedDatagram>& signalling, const std::string& start,
                                   const std::string& cseq, bool toSipp, int sippPort) {
    for (const CapturedDatagram& d : signalling)
        if (d.payload.compare(0, start.size(), start) == 0 && vexatest::SipHeader(d.payload, "CSeq") == cseq &&
            (toSipp ? d.destinationPort : d.sourcePort) == sippPort)
            return &d;
    return nullptr;
}

// The first INVITE the station sent sipp (null: none).
const CapturedDatagram* stationInvite(const std::vector<CapturedDatagram>& signalling, int sippPort) {
    for (const CapturedDatagram& d : signalling)
        if (d.payload.compare(0, 7, "INVITE ") == 0 && d.destinationPort == sippPort) return &d;
    return nullptr;
}

// A G.722 station (its own format offers "9 8 0") that places its call to
// sipp with the connect and call buttons, the callee's media at the test's
// socket, from which the callee's stream goes once the call is up; tshark
// captures what reaches that socket and the call's SIP.
struct PlacedCall {
    explicit PlacedCall(int answerMode)
        : program(studioKeeping(kSecondsKept)), console(*program.console), lib(program.lib()) {
        lib.setLocalAddress(QStringLiteral("127.0.0.1"));
        station = makeStation("", PROTOCOL_SIP, CODEC_G722);
        station.answerMode = static_cast<decltype(station.answerMode)>(answerMode);
    }
    ~PlacedCall() { pacer.reset(); }

    // sipp runs the scenario (with these values besides its media port),
    // the capture starts and the station calls; the call is up.
    void call(const std::string& scenarioName, std::vector<std::pair<std::string, std::string>> values) {
        ASSERT_TRUE(vexatest::haveProgram("sipp"));
        ASSERT_TRUE(vexatest::haveProgram("tshark"));
        values.emplace_back("MEDIA_PORT", std::to_string(media.port()));
        const std::string scenario = callee.instantiate(ownScenario(scenarioName), values);
        ASSERT_FALSE(scenario.empty());
        ASSERT_TRUE(callee.start(scenario, "")) << callee.log();
        ASSERT_TRUE(capture.start("udp dst port " + std::to_string(media.port()) + " or udp port " +
                                  std::to_string(callee.port())))
            << capture.log();
        std::snprintf(station.server, sizeof station.server, "bob@127.0.0.1:%d", callee.port());
        lib.NewProfile(&station);
        ASSERT_EQ(lib.Connect(true), QString());
        ASSERT_TRUE(console.pollUntil([&] { return lib.m_callState.load() == CALL_SIP_FREE; }, kCallWithinMs));
        ASSERT_EQ(lib.Mic(true), QString());
        ASSERT_TRUE(console.pollUntil([&] { return lib.m_callState.load() == CALL_CONNECTED; }, kCallWithinMs))
            << callee.log();
    }
    // The callee's stream from its media socket, a step of the stream
    // every 20 ms (before each, `beforeStep` when given).
    void send(PeerStream& stream, std::function<void()> beforeStep = nullptr) {
        const int ours = console.c.localPort();
        const std::string us = console.c.localAddress();
        pacer = std::make_unique<StreamPacer>([this, &stream, beforeStep, ours, us] {
            if (beforeStep) beforeStep();
            for (const std::vector<uint8_t>& d : stream.next()) media.sendTo(us, ours, d);
        });
    }
    // The station hangs up; sipp's scenario passed; what went to the
    // callee's socket and the call's SIP, apart.
    void hangUp() {
        EXPECT_EQ(lib.m_callState.load(), CALL_CONNECTED);
        EXPECT_EQ(program.timeouts.load(), 0);
        EXPECT_EQ(program.callsEnded.load(), 0);
        EXPECT_TRUE(console.boxes.empty());
        pacer.reset();
        EXPECT_EQ(lib.Mic(false), QString());
        EXPECT_TRUE(console.pollUntil([&] { return lib.m_callState.load() == CALL_SIP_FREE; }, kCallWithinMs));
        int exitCode = -1;
        console.pollUntil(
            [&] {
                exitCode = callee.wait(10);
                return exitCode != -1;
            },
            kCallWithinMs);
        EXPECT_EQ(exitCode, 0) << callee.log();
        lib.Connect(false);
        for (const CapturedDatagram& d : capture.stop())
            (d.destinationPort == media.port() ? stream : signalling).push_back(d);
    }

    ProgramConsole program;
    Console& console;
    CZuzeLib& lib;
    StationProfile station{};
    Peer media{"127.0.0.1", 0};
    vexatest::SippPeer callee;
    vexatest::PacketCapture capture;
    std::unique_ptr<StreamPacer> pacer;
    std::vector<CapturedDatagram> stream;
    std::vector<CapturedDatagram> signalling;
};

const char* const kPcmuAndPcmaLines = "a=rtpmap:0 PCMU/8000\na=rtpmap:8 PCMA/8000";

}  // namespace

// A G.722 station places its call (offering G.722, PCMA and PCMU) to a
// callee that answers "0 8" (PCMU and PCMA) and sends PCMA: the station
// sends PCMU, the first format of the answer, from the first packet on,
// one stream numbered without a break, and the studio hears the callee's
// PCMA, which the answer allowed too (a station that took only the format
// it sends would drop every packet of it: silence, and the no-audio
// time-out). The callee then alternates PCMA and PCMU packet by
// packet: the tone plays on without a gap or a burst, each packet decoded
// in its own format. Stray packets of G.722 (which the offer named but the
// answer left out) and of G.729 slipped into the alternating stream are
// never heard and change nothing. sipp's scenario passes.
TEST(CallFormatChange, APlacedCallAnsweredWithTwoFormatsSendsTheFirstAndHearsBoth) {
    // The callee's stream outlives the call's pacer.
    TelephonyStream callee(kPcmaPayloadType);
    PlacedCall placed(STATION_ANSWER_FORCE_FORMAT);
    Console& console = placed.console;
    ASSERT_NO_FATAL_FAILURE(
        placed.call("uas_answer_formats.xml", {{"FORMATS", "0 8"}, {"FORMAT_LINES", kPcmuAndPcmaLines}}));
    placed.send(callee);
    const bool heard = console.pollUntil([&] { return tonePlays(console); }, kHeardWithinMs);
    EXPECT_TRUE(heard) << "the callee's PCMA is heard";

    const size_t pcma = windowsPlayed(console);
    const size_t alternating = listenFor(console, kListenMs);
    callee.alternateWith(kPcmuPayloadType);
    const size_t strays = listenFor(console, kListenMs);
    EXPECT_TRUE(callee.slipInWhilePolling(console, {kG722PayloadType, kG729PayloadType}, kListenMs));
    const size_t end = listenFor(console, kPlayedOutMs);
    placed.hangUp();

    if (heard) {
        expectPlaysOn(console, pcma, alternating, "PCMA");
        expectPlaysOn(console, alternating, strays, "PCMA and PCMU by turns");
        expectPlaysOn(console, strays, end, "with stray G.722 and G.729 packets");
    }
    const CapturedDatagram* invite = stationInvite(placed.signalling, placed.callee.port());
    ASSERT_NE(invite, nullptr) << placed.capture.log();
    const std::string offered = vexatest::SipSdpAudio(invite->payload).formats;
    EXPECT_EQ(offered.substr(0, 5), "9 8 0") << invite->payload;
    const size_t sent = vexatest::expectOneRtpStream(placed.stream, kPcmuPayloadType);
    std::printf("the station sent %zu PCMU packets; it offered \"%s\"\n", sent, offered.c_str());
    EXPECT_GT(sent, static_cast<size_t>(3 * kListenMs / kPacketMs));
    EXPECT_EQ(vexatest::expectUnbrokenNumbering(placed.stream), 0);
}

namespace {

// A station that placed a call: one that answers an offer within the call
// in the caller's format, and one in its own format ("force format", as a
// station whose fields are left empty is). Both follow the callee.
struct PlacedStation {
    const char* name;
    int answerMode;
};
const PlacedStation kPlacedStations[] = {{"Symmetric", STATION_ANSWER_SYMMETRIC},
                                         {"ForceFormat", STATION_ANSWER_FORCE_FORMAT}};
void PrintTo(const PlacedStation& s, std::ostream* os) { *os << s.name; }

// How long the callee lets the call run before it moves it.
constexpr int kMovesAfterMs = 4000;

class CallFormatChangePlaced : public ::testing::TestWithParam<PlacedStation> {};

}  // namespace

// A G.722 station places its call to a callee that answers "8" (the call
// runs in PCMA both ways) and then re-INVITEs with PCMU alone, as a PBX
// that hands the call on to a phone of PCMU only, and sends PCMU from the
// moment the 200 comes. Off the wire: the 200 names PCMU alone; every
// packet the station sends after it is PCMU, the first within the bound
// of it; one stream numbered on without a break, its timestamps on an
// 8 kHz clock. The studio hears the callee before and after the change
// without a gap, and sipp's scenario passes.
TEST_P(CallFormatChangePlaced, AReinviteOfPcmuAloneMovesThePlacedCallsStreamToPcmu) {
    // The callee's stream outlives the call's pacer.
    TelephonyStream callee(kPcmaPayloadType);
    std::atomic<bool> switched{false};
    PlacedCall placed(GetParam().answerMode);
    Console& console = placed.console;
    const std::string moved = placed.callee.file("moved");
    ASSERT_NO_FATAL_FAILURE(placed.call("uas_reinvite_formats.xml", {{"FORMATS", "8"},
                                                                     {"FORMAT_LINES", "a=rtpmap:8 PCMA/8000"},
                                                                     {"PAUSE_MS", std::to_string(kMovesAfterMs)},
                                                                     {"REOFFER", "0"},
                                                                     {"REOFFER_LINES", "a=rtpmap:0 PCMU/8000"},
                                                                     {"SWITCH_FILE", moved}}));
    placed.send(callee, [&callee, &switched, moved] {
        if (!switched.load() && access(moved.c_str(), F_OK) == 0) {
            callee.setPayloadType(kPcmuPayloadType);
            switched = true;
        }
    });
    const bool heard = console.pollUntil([&] { return tonePlays(console); }, kHeardWithinMs);
    EXPECT_TRUE(heard) << "the callee's PCMA is heard";
    const size_t before = windowsPlayed(console);
    ASSERT_TRUE(console.pollUntil([&] { return switched.load() || !placed.callee.running(); }, kCallWithinMs))
        << placed.callee.log();
    EXPECT_TRUE(switched.load()) << placed.callee.log();
    const size_t change = windowsPlayed(console);
    const size_t end = listenFor(console, kListenMs);
    placed.hangUp();

    if (heard) {
        expectPlaysOn(console, before, change, "PCMA");
        expectPlaysOn(console, change, end, "moved to PCMU");
    }
    const int sippPort = placed.callee.port();
    const CapturedDatagram* reinvite = sipMessage(placed.signalling, "INVITE ", "1 INVITE", false, sippPort);
    const CapturedDatagram* answer = sipMessage(placed.signalling, "SIP/2.0 200", "1 INVITE", true, sippPort);
    ASSERT_TRUE(reinvite && answer) << placed.capture.log();
    const vexatest::SdpAudio named = vexatest::SipSdpAudio(answer->payload);
    EXPECT_EQ(named.formats, std::to_string(kPcmuPayloadType)) << answer->payload;
    EXPECT_EQ(named.direction, "sendrecv");
    std::printf("%s: the 200 %.0f ms after the re-INVITE\n", GetParam().name, (answer->time - reinvite->time) * 1000);
    const Change c = expectChangedStream(placed.stream, answer->time, kPcmaPayloadType, kPcmuPayloadType,
                                         kTelephonyRtpClock, kTelephonyTicksPerPacket);
    EXPECT_GT(c.before, kMovesAfterMs / 2 / kPacketMs) << "the call ran in PCMA first";
    // No PCMU before the re-INVITE came.
    if (c.changed) {
        EXPECT_GT(c.firstNew, reinvite->time - answer->time);
    }
}

INSTANTIATE_TEST_SUITE_P(Stations, CallFormatChangePlaced, ::testing::ValuesIn(kPlacedStations),
                         [](const ::testing::TestParamInfo<PlacedStation>& info) { return info.param.name; });

namespace {

// A call to a station in the caller's format that the caller re-offers:
// the station's codec, the caller's first offer, its offer within the call
// (and the types of the two), the stream's clock, and the types of stray
// packets that the call no longer agrees on after the answer.
struct Reoffer {
    const char* name;
    int codec;
    bool opus;  // the caller's stream is Opus (else G.722 and G.711)
    std::string formats;
    std::string formatLines;
    std::string reoffered;
    std::string reofferedLines;
    int before;  // the type the call runs in first, both ways
    int after;   // and after the answer
    int clock;   // the stream's RTP clock
    int ticks;   // and its ticks a packet (20 ms)
    std::vector<int> strays;
};

const std::vector<Reoffer>& reoffers() {
    static const std::vector<Reoffer> all = {
        // A G.722 call offered again in PCMA and PCMU: the answer names
        // PCMA; G.722 and PCMU are no longer agreed.
        {"G722ToPcma", CODEC_G722, false, "9 8 0",
         "a=rtpmap:9 G722/8000\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\n", "8 0",
         "a=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\n", kG722PayloadType, kPcmaPayloadType,
         kTelephonyRtpClock, kTelephonyTicksPerPacket, {kG722PayloadType, kPcmuPayloadType, kG729PayloadType}},
        // An Opus call under 111 offered again in PCMU and in Opus under
        // 96: Opus, the format on air, is kept under the new number, though
        // PCMU comes first; 111 and PCMU are not agreed.
        {"OpusFrom111To96", CODEC_OPUS_AUDIO, true, "111", "a=rtpmap:111 opus/48000/2\r\n", "0 96",
         "a=rtpmap:0 PCMU/8000\r\na=rtpmap:96 opus/48000/2\r\n", 111, 96, kOpusRtpClock,
         vexatest::kOpusTicksPerPacket, {111, kPcmuPayloadType, kG729PayloadType}},
    };
    return all;
}

void PrintTo(const Reoffer& r, std::ostream* os) { *os << r.name; }

class CallFormatChangeReoffer
    : public ::testing::TestWithParam<std::tuple<Reoffer, SipCaller::OfferBy>> {};

std::string reofferName(const ::testing::TestParamInfo<std::tuple<Reoffer, SipCaller::OfferBy>>& info) {
    return std::string(std::get<0>(info.param).name) + "By" + vexatest::offerByName(std::get<1>(info.param));
}

}  // namespace

// A station in the caller's format is called and answers in the caller's
// format (G.722; Opus under 111); the caller offers the call again (by
// re-INVITE or by UPDATE) in other formats (PCMA and PCMU; PCMU and Opus
// under 96) and sends in the one answered from the moment the answer
// comes. The 200 names the one format the call takes (PCMA, the first
// offered; 96, Opus kept under its new number), and the return stream
// changes to it with the answer: every packet after it of the new type,
// the first within the bound, one stream numbered on without a break, its
// timestamps on the format's clock. The caller is heard on across the
// change without a gap or a burst, and stray packets of the types the
// call no longer agrees on (the old one, one the offer named but the
// answer left out, G.729) slipped into its stream are never heard. The
// call stays up until the caller hangs up.
TEST_P(CallFormatChangeReoffer, AnOfferWithinTheCallMovesBothStreamsToTheFormatItsAnswerNames) {
    const Reoffer& r = std::get<0>(GetParam());
    const SipCaller::OfferBy by = std::get<1>(GetParam());
    START_KAMAILIO(kamailio);
    std::unique_ptr<PeerStream> caller;
    if (r.opus)
        caller = std::make_unique<OpusStream>(r.before);
    else
        caller = std::make_unique<TelephonyStream>(r.before);
    CallScene scene;
    scene.answerMode = STATION_ANSWER_SYMMETRIC;
    scene.codec = r.codec;
    scene.formats = r.formats;
    scene.formatLines = r.formatLines;
    scene.packets = [&] { return caller->next(); };
    ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
    Console& console = scene.console;
    const AnswerAudio first = answerAudio(scene.caller.lastAnswer());
    EXPECT_EQ(first.formats, std::to_string(r.before)) << scene.caller.lastAnswer();

    const size_t before = windowsPlayed(console);
    const size_t change = listenFor(console, kListenMs);
    Offer offer("127.0.0.1", scene.peer.port(), "", "sendrecv");
    offer.version = 2;
    offer.formats = r.reoffered;
    offer.formatLines = r.reofferedLines;
    ASSERT_EQ(scene.offerBy(by, SipCaller::g722Offer(offer), [&] { caller->setPayloadType(r.after); }), kStatusOk)
        << scene.caller.lastAnswer();
    const Clock::time_point answered = scene.caller.answeredAt();
    const AnswerAudio answer = answerAudio(scene.caller.lastAnswer());
    EXPECT_EQ(answer.formats, std::to_string(r.after)) << scene.caller.lastAnswer();
    EXPECT_EQ(answer.direction, "sendrecv");
    EXPECT_EQ(answer.port, console.c.localPort());
    const size_t strays = listenFor(console, kListenMs);
    EXPECT_TRUE(caller->slipInWhilePolling(console, r.strays, kListenMs));
    const size_t end = listenFor(console, kPlayedOutMs);

    expectPlaysOn(console, before, change, "before the offer");
    expectPlaysOn(console, change, strays, "across the change");
    expectPlaysOn(console, strays, end, "with stray packets");
    // The log's clock starts at the answer.
    const std::vector<CapturedDatagram> wire = asCaptured({scene.returned.get()}, answered);
    expectChangedStream(wire, 0, r.before, r.after, r.clock, r.ticks);
    expectUpUntilThePeerHangsUp(scene);
}

INSTANTIATE_TEST_SUITE_P(Calls, CallFormatChangeReoffer,
                         ::testing::Combine(::testing::ValuesIn(reoffers()),
                                            ::testing::ValuesIn(vexatest::kEveryOfferBy)),
                         reofferName);
