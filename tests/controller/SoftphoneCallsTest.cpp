// Calls with a softphone nobody here wrote, linphonec 5.1, through the
// controller with the program's own settings, as a user makes them: the
// station's connect and call buttons place a call that linphone answers,
// or wait for linphone's call and take it. Both play a tone into the call:
// each must hear the other's at its pitch (judged by its frequency in
// linphone's recording and in the studio's output), and every packet the
// program sends (read off the wire by tshark) carries the payload type the
// call's SDP named for it, in one stream. The codec the console shows is
// the one sent: linphone with G.722 off (as it ships) answers a G.722
// station's offer of 9 8 0 with PCMA, which the station then sends; a
// station in "force format" keeps its own codec under its own number.
// linphone holds and takes back calls in both directions: the program's
// stream stops and comes back at 50 packets a second, its sequence numbers
// running on from the last packet before the hold (they count the packets
// sent, so linphone counts none lost) while its timestamps jump by the
// hold's length at the codec's RTP clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "CodecId.h"
#include "HeardTone.h"
#include "LinphonePeer.h"
#include "PacketCapture.h"
#include "ProgramConsole.h"
#include "RtpWire.h"
#include "WaveFiles.h"
#include "livelib.h"

using namespace ctltest;

namespace {

constexpr double kStudioHz = 440;    // the program's tone
constexpr double kStudioLevel = 0.5;
constexpr double kLinphoneHz = 1000;  // linphone's tone
constexpr int kToneFileSeconds = 120;
constexpr int kRate = 48000;
constexpr int kTalkMs = 3000;
constexpr int kCallWithinMs = 20000;  // a call set up on a loaded machine
// The program's packets per second, held and resumed.
constexpr int kPacketsPerSecond = 50;
// How long linphone holds the call, and the least of it the wire must show
// without a packet (the program reads the hold at its next poll).
constexpr int kHeldMs = 2000;
constexpr double kSilentWhileHeldSeconds = 1.5;
// How far the timestamps' jump across the hold may stray from the silence
// on the wire.
constexpr double kTimestampToleranceSeconds = 0.5;

using vexatest::expectPitch;
using vexatest::HeardTone;

HeardTone toneNearEnd(const std::vector<double>& samples, size_t endSkip) {
    return vexatest::toneNearEnd(samples, kRate, endSkip);
}

// The studio's first output channel so far, in full-scale units.
std::vector<double> studioOutput(Console& console) {
    int channels = 0;
    const std::vector<int32_t> out = console.backend->capturedOutput("Studio", &channels);
    return vexatest::firstChannel(out, channels);
}

// The studio with its tone on both inputs and the last seconds of its
// output kept.
VirtualDeviceConfig studio() {
    VirtualDeviceConfig d = toneStudio(kStudioHz, kStudioLevel);
    d.captureFrames = kRate * 4;
    return d;
}

StationProfile station(const std::string& server, int codec, int channels, int bitrate, bool forceFormat) {
    StationProfile s = makeStation(server.c_str(), PROTOCOL_SIP, codec);
    s.channels = static_cast<int8_t>(channels);
    s.bitrate = bitrate;
    s.answerMode = forceFormat ? STATION_ANSWER_FORCE_FORMAT : STATION_ANSWER_SYMMETRIC;
    return s;
}

// The program with its own settings on loopback, linphonec with its tone,
// tshark on the packets the program sends to linphone's media port.
class Softphone : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vexatest::haveProgram("linphonec"));
        ASSERT_TRUE(vexatest::haveProgram("tshark"));
        ASSERT_TRUE(vexatest::SoxSine(tone.file("linphone.wav"), kRate, 1, 16, false, kToneFileSeconds, kLinphoneHz));
        lib().setLocalAddress(QStringLiteral("127.0.0.1"));
        lib().setSendObserver([this](const uint8_t*, int) { ++sent; });
    }
    void TearDown() override {
        lib().setSendObserver(nullptr);
        lib().Mic(false);
        lib().Connect(false);
    }
    CZuzeLib& lib() { return program.lib(); }

    void startLinphone(vexatest::LinphonePeer::Setup setup) {
        setup.playFile = tone.file("linphone.wav");
        ASSERT_TRUE(linphone.start(setup)) << linphone.log();
        ASSERT_TRUE(capture.start("udp dst port " + std::to_string(linphone.rtpPort()))) << capture.log();
    }

    // The connect button, then the call button: linphone answers.
    void callLinphone(const StationProfile& s) {
        StationProfile chosen = s;
        lib().NewProfile(&chosen);
        ASSERT_EQ(lib().Connect(true), QString());
        ASSERT_TRUE(console.pollUntil([&] { return lib().m_callState.load() == CALL_SIP_FREE; }, kCallWithinMs));
        ASSERT_EQ(lib().Mic(true), QString());
        expectCallUp();
    }

    // The connect button of a station that waits for calls; linphone
    // calls, the call button takes the call.
    void answerLinphone(const StationProfile& s) {
        StationProfile chosen = s;
        lib().NewProfile(&chosen);
        ASSERT_EQ(lib().Connect(true), QString());
        ASSERT_TRUE(console.pollUntil([&] { return lib().m_callState.load() == CALL_SIP_FREE; }, kCallWithinMs));
        ASSERT_TRUE(linphone.call("sip:studio@" + console.sipAgent()));
        ASSERT_TRUE(console.pollUntil([&] { return lib().m_callState.load() == CALL_INCOMING_RINGING; },
                                      kCallWithinMs))
            << linphone.log();
        ASSERT_EQ(lib().Mic(true), QString());
        expectCallUp();
    }

    void expectCallUp() {
        ASSERT_TRUE(console.pollUntil(
            [&] {
                return lib().m_callState.load() == CALL_CONNECTED &&
                       linphone.count(vexatest::LinphonePeer::kMediaUp) >= 1;
            },
            kCallWithinMs))
            << linphone.log();
    }

    void talk(int ms) { console.pollUntil([] { return false; }, ms); }

    // linphone hangs up; the program sees its BYE.
    void linphoneHangsUp() {
        ASSERT_TRUE(linphone.hangUp());
        EXPECT_TRUE(console.pollUntil([&] { return lib().m_callState.load() == CALL_SIP_FREE; }, kCallWithinMs));
        EXPECT_TRUE(linphone.waitFor(vexatest::LinphonePeer::kEnded, 1)) << linphone.log();
    }

    // Every packet the program sent to linphone: its payload type, in one
    // stream (one SSRC); their number.
    size_t expectWire(int payloadType) { return vexatest::expectOneRtpStream(capture.stop(), payloadType); }

    ProgramConsole program{studio()};
    Console& console = *program.console;
    vexatest::ScratchDir tone{"vexa-softphone"};
    vexatest::LinphonePeer linphone;
    vexatest::PacketCapture capture;
    std::atomic<int> sent{0};
};

// One call: who calls, the station, linphone's codecs, and what goes out.
struct CallCase {
    const char* name;
    bool programCalls;
    int codec;
    int channels;
    int bitrate;
    bool forceFormat;
    std::vector<std::string> linphoneOn;
    std::vector<std::string> linphoneOff;
    int sentCodec;    // the codec sent, as the console shows it
    int payloadType;  // every packet's type on the wire
    bool heard;       // each side hears the other (linphone takes no MPEG audio or AAC)
    int refusedType = -1;  // what linphone sends that the answer did not name
};

void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kAllButG722Off = {"opus", "speex", "PCMU", "PCMA", "G729"};

const CallCase kCalls[] = {
    // The answer picks PCMA from the G.722 station's offer of 9 8 0: PCMA is sent.
    {"G722StationCallsLinphoneWithG722Off", true, CODEC_G722, 1, 64000, false, {}, {}, CODEC_G711_A, 8, true},
    {"G722StationCallsLinphoneWithG722On", true, CODEC_G722, 1, 64000, false, {"G722"}, {}, CODEC_G722, 9, true},
    {"G711AStationCallsLinphone", true, CODEC_G711_A, 1, 64000, false, {}, {}, CODEC_G711_A, 8, true},
    {"OpusStationCallsLinphone", true, CODEC_OPUS_AUDIO, 1, 64000, false, {}, {}, CODEC_OPUS_AUDIO, 96, true},
    // A station that follows the caller takes linphone's first codec, Opus.
    {"LinphoneWithG722OffCallsG722Station", false, CODEC_G722, 1, 64000, false, {}, {}, CODEC_OPUS_AUDIO, 96, true},
    {"LinphoneWithOnlyG722CallsG722Station", false, CODEC_G722, 1, 64000, false, {"G722"}, kAllButG722Off,
     CODEC_G722, 9, true},
    {"LinphoneWithOnlyPcmaCallsG711AStation", false, CODEC_G711_A, 1, 64000, false, {},
     {"opus", "speex", "PCMU", "G729"}, CODEC_G711_A, 8, true},
    {"LinphoneCallsOpusStation", false, CODEC_OPUS_AUDIO, 1, 64000, false, {}, {}, CODEC_OPUS_AUDIO, 96, true},
    // "Force format": the station's own codec, under the number its answer
    // gave it (MPA 14 to an Opus, Speex and G.711 offer; AAC 97 to a
    // PCMU-only offer), never under the offer's.
    {"LinphoneCallsMp2StationInForceFormat", false, CODEC_MP2, 2, 128000, true, {}, {}, CODEC_MP2, 14, false, 96},
    {"LinphoneWithOnlyPcmuCallsAacStationInForceFormat", false, CODEC_AAC_LC, 2, 128000, true, {},
     {"opus", "speex", "PCMA", "G729"}, CODEC_AAC_LC, 97, false, 0},
};

class SoftphoneCall : public Softphone, public ::testing::WithParamInterface<CallCase> {};

}  // namespace

TEST_P(SoftphoneCall, EachHearsTheOtherAndEveryPacketCarriesItsType) {
    const CallCase& c = GetParam();
    vexatest::LinphonePeer::Setup setup;
    setup.codecsOn = c.linphoneOn;
    setup.codecsOff = c.linphoneOff;
    ASSERT_NO_FATAL_FAILURE(startLinphone(setup));
    const StationProfile s = station(c.programCalls ? linphone.uri().substr(4) : "waitforcall", c.codec, c.channels,
                                     c.bitrate, c.forceFormat);
    if (c.programCalls)
        ASSERT_NO_FATAL_FAILURE(callLinphone(s));
    else
        ASSERT_NO_FATAL_FAILURE(answerLinphone(s));
    talk(kTalkMs);
    EXPECT_EQ(lib().m_init.codec, c.sentCodec) << "the codec in use, as the console shows it";
    const std::vector<double> output = studioOutput(console);
    const HeardTone ours = toneNearEnd(output, 0);
    // The receive side takes what the peer may send under the answer.
    const bool takesAnswered = lib().m_engine && lib().m_engine->TakesPayloadType(c.payloadType);
    const bool takesRefused = c.refusedType >= 0 && lib().m_engine && lib().m_engine->TakesPayloadType(c.refusedType);
    ASSERT_NO_FATAL_FAILURE(linphoneHangsUp());

    EXPECT_GT(expectWire(c.payloadType), static_cast<size_t>(kPacketsPerSecond));
    EXPECT_TRUE(takesAnswered) << "payload type " << c.payloadType;
    if (c.heard) {
        expectPitch(toneNearEnd(linphone.heard(kRate), kRate / 5), kStudioHz, "linphone");
        expectPitch(ours, kLinphoneHz, "the studio");
    } else {
        // What linphone sends under its offer's number is not what the
        // answer named: it is refused, never played as the station's codec.
        EXPECT_FALSE(takesRefused) << "payload type " << c.refusedType;
        EXPECT_LT(vexatest::loudestNearEnd(output, kRate), vexatest::kAudibleLevel);
    }
    EXPECT_TRUE(console.boxes.empty()) << console.boxes.front().second.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Linphone, SoftphoneCall, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<CallCase>& info) { return info.param.name; });

namespace {

// linphone holds the call for two seconds and takes it back: nothing is
// sent to it while it holds the call, the stream comes back at 50 packets
// a second, and it hears the program's tone at its pitch again; the call
// never ends meanwhile. On the wire the stream is one stream of the
// payload type, silent through the hold, numbered without a break across
// it, its timestamps ahead by the silence's length at clockRate.
class SoftphoneHold : public Softphone {
protected:
    void holdAndResume(int payloadType, int clockRate) {
        talk(kTalkMs / 2);
        ASSERT_TRUE(linphone.pause());
        ASSERT_TRUE(console.pollUntil([&] { return linphone.count(vexatest::LinphonePeer::kPaused) >= 1; },
                                      kCallWithinMs))
            << linphone.log();
        sent = 0;
        talk(kHeldMs);
        EXPECT_EQ(sent.load(), 0) << "nothing is sent to a peer that holds the call";
        ASSERT_TRUE(linphone.resume());
        ASSERT_TRUE(console.pollUntil([&] { return linphone.count(vexatest::LinphonePeer::kMediaUp) >= 2; },
                                      kCallWithinMs))
            << linphone.log();
        talk(500);
        sent = 0;
        QElapsedTimer since;
        since.start();
        talk(kTalkMs);
        const double perSecond = sent.load() * 1000.0 / static_cast<double>(since.elapsed());
        EXPECT_NEAR(perSecond, kPacketsPerSecond, kPacketsPerSecond / 5) << "the stream is back";
        EXPECT_EQ(lib().m_callState.load(), CALL_CONNECTED);
        EXPECT_EQ(program.timeouts.load(), 0);
        EXPECT_EQ(program.callsEnded.load(), 0);
        const HeardTone ours = toneNearEnd(studioOutput(console), 0);
        ASSERT_NO_FATAL_FAILURE(linphoneHangsUp());
        expectPitch(toneNearEnd(linphone.heard(kRate), kRate / 5), kStudioHz, "linphone after the resume");
        expectPitch(ours, kLinphoneHz, "the studio after the resume");

        const std::vector<vexatest::CapturedDatagram> wire = capture.stop();
        vexatest::expectOneRtpStream(wire, payloadType);
        const vexatest::StreamSilence held = vexatest::longestSilence(wire);
        EXPECT_GT(held.seconds, kSilentWhileHeldSeconds) << "the hold, on the wire";
        vexatest::expectUnbrokenNumbering(wire);
        vexatest::expectTimestampsSpan(wire, held, clockRate, kTimestampToleranceSeconds);
    }
};

}  // namespace

// The G.722 station's call, answered in PCMA: the PCMA stream stops and
// comes back, numbered on.
TEST_F(SoftphoneHold, LinphoneHoldsAndResumesTheCallItAnswered) {
    ASSERT_NO_FATAL_FAILURE(startLinphone({}));
    ASSERT_NO_FATAL_FAILURE(callLinphone(station(linphone.uri().substr(4), CODEC_G722, 1, 64000, false)));
    ASSERT_NO_FATAL_FAILURE(holdAndResume(8, vexatest::kTelephonyRtpClock));
}

TEST_F(SoftphoneHold, LinphoneHoldsAndResumesTheCallItPlaced) {
    ASSERT_NO_FATAL_FAILURE(startLinphone({}));
    ASSERT_NO_FATAL_FAILURE(answerLinphone(station("waitforcall", CODEC_OPUS_AUDIO, 1, 64000, false)));
    ASSERT_NO_FATAL_FAILURE(holdAndResume(96, vexatest::kOpusRtpClock));
}
