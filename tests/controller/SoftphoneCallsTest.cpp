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
// stream stops and comes back at 50 packets a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "CodecId.h"
#include "LinphonePeer.h"
#include "PacketCapture.h"
#include "ProgramConsole.h"
#include "ToneAnalysis.h"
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
// A tone heard at its pitch: the strongest frequency near it, and little
// else in the telephone band. What a codec makes of another codec's bytes
// (G.722 frames played as PCMA) is noise across the band.
constexpr int kPitchWindow = 8192;
constexpr size_t kJudgedSpan = 2 * kRate;
constexpr double kPitchToleranceHz = 15;
constexpr double kNoiseBelowDb = -20;
constexpr double kBandLowHz = 100;
constexpr double kBandHighHz = 3400;
constexpr double kAudible = 0.05;
// The program's packets per second, held and resumed.
constexpr int kPacketsPerSecond = 50;
constexpr int kRtpHeaderBytes = 12;
constexpr int kPayloadTypeMask = 0x7F;

// The tone in what was heard, judged in windows over its last two
// seconds before `endSkip` samples from the end: a gap of a loaded machine
// spoils a window, never all of them.
struct Heard {
    double hz = 0;
    double level = 0;
    double noiseDb = 0;
};

std::vector<Heard> windowsNearEnd(const std::vector<double>& samples, size_t endSkip) {
    std::vector<Heard> heard;
    for (size_t back = endSkip + kPitchWindow; back <= endSkip + kJudgedSpan && back <= samples.size();
         back += kPitchWindow / 2) {
        const std::vector<double> window(samples.end() - static_cast<long>(back),
                                         samples.end() - static_cast<long>(back - kPitchWindow));
        const vexatest::ToneMeasurement m =
            vexatest::analyseTone(window, kRate, vexatest::Window::BlackmanHarris, kBandLowHz, kBandHighHz);
        heard.push_back(Heard{m.frequency, m.amplitude, m.thdnDb});
    }
    return heard;
}

// The cleanest window: the tone with the least else beside it.
Heard toneNearEnd(const std::vector<double>& samples, size_t endSkip) {
    const std::vector<Heard> heard = windowsNearEnd(samples, endSkip);
    if (heard.empty()) return {};
    return *std::min_element(heard.begin(), heard.end(),
                             [](const Heard& a, const Heard& b) { return a.noiseDb < b.noiseDb; });
}

double loudestNearEnd(const std::vector<double>& samples) {
    double loudest = 0;
    for (const Heard& h : windowsNearEnd(samples, 0)) loudest = std::max(loudest, h.level);
    return loudest;
}

void expectPitch(const Heard& heard, double hz, const std::string& who) {
    EXPECT_NEAR(heard.hz, hz, kPitchToleranceHz) << who << " hears the tone at its pitch";
    EXPECT_GT(heard.level, kAudible) << who << " hears the tone";
    EXPECT_LT(heard.noiseDb, kNoiseBelowDb) << who << " hears a tone, not noise";
}

// The studio's first output channel so far, in full-scale units.
std::vector<double> studioOutput(Console& console) {
    int channels = 0;
    const std::vector<int32_t> out = console.backend->capturedOutput("Studio", &channels);
    std::vector<double> first;
    if (channels <= 0) return first;
    for (size_t i = 0; i < out.size(); i += static_cast<size_t>(channels)) first.push_back(out[i] / 2147483648.0);
    return first;
}

int payloadTypeOf(const std::string& rtp) {
    return rtp.size() > kRtpHeaderBytes ? static_cast<uint8_t>(rtp[1]) & kPayloadTypeMask : -1;
}

uint32_t ssrcOf(const std::string& rtp) {
    uint32_t v = 0;
    for (int i = 8; i < 12 && static_cast<size_t>(i) < rtp.size(); ++i) v = v << 8 | static_cast<uint8_t>(rtp[i]);
    return v;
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
    size_t expectWire(int payloadType) {
        const std::vector<vexatest::CapturedDatagram> packets = capture.stop();
        std::set<int> types;
        std::set<uint32_t> streams;
        for (const vexatest::CapturedDatagram& p : packets) {
            types.insert(payloadTypeOf(p.payload));
            streams.insert(ssrcOf(p.payload));
        }
        EXPECT_EQ(types, std::set<int>{payloadType}) << "every packet carries the type the SDP named";
        EXPECT_EQ(streams.size(), 1u) << "one stream from the first packet on";
        return packets.size();
    }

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
    const Heard ours = toneNearEnd(output, 0);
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
        EXPECT_LT(loudestNearEnd(output), kAudible);
    }
    EXPECT_TRUE(console.boxes.empty()) << console.boxes.front().second.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Linphone, SoftphoneCall, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<CallCase>& info) { return info.param.name; });

namespace {

// linphone holds the call for two seconds and takes it back: nothing is
// sent to it while it holds the call, the stream comes back at 50 packets
// a second, and it hears the program's tone at its pitch again; the call
// never ends meanwhile.
class SoftphoneHold : public Softphone {
protected:
    void holdAndResume() {
        talk(kTalkMs / 2);
        ASSERT_TRUE(linphone.pause());
        ASSERT_TRUE(console.pollUntil([&] { return linphone.count(vexatest::LinphonePeer::kPaused) >= 1; },
                                      kCallWithinMs))
            << linphone.log();
        sent = 0;
        talk(2000);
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
        const Heard ours = toneNearEnd(studioOutput(console), 0);
        ASSERT_NO_FATAL_FAILURE(linphoneHangsUp());
        expectPitch(toneNearEnd(linphone.heard(kRate), kRate / 5), kStudioHz, "linphone after the resume");
        expectPitch(ours, kLinphoneHz, "the studio after the resume");
    }
};

}  // namespace

// The G.722 station's call, answered in PCMA: the PCMA stream stops and
// comes back.
TEST_F(SoftphoneHold, LinphoneHoldsAndResumesTheCallItAnswered) {
    ASSERT_NO_FATAL_FAILURE(startLinphone({}));
    ASSERT_NO_FATAL_FAILURE(callLinphone(station(linphone.uri().substr(4), CODEC_G722, 1, 64000, false)));
    ASSERT_NO_FATAL_FAILURE(holdAndResume());
    expectWire(8);
}

TEST_F(SoftphoneHold, LinphoneHoldsAndResumesTheCallItPlaced) {
    ASSERT_NO_FATAL_FAILURE(startLinphone({}));
    ASSERT_NO_FATAL_FAILURE(answerLinphone(station("waitforcall", CODEC_OPUS_AUDIO, 1, 64000, false)));
    ASSERT_NO_FATAL_FAILURE(holdAndResume());
    expectWire(96);
}
