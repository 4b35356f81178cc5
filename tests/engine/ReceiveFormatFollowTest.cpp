// A call's receive path as the engine body plays it out when the peer
// changes format within the stream: packets of every format the call
// agreed on come in through ReceiveUDP under one SSRC and one running
// sequence, and what ASIOAudioOut plays is judged against the sine the
// peer coded, window by window, for level, residual error and phase. The
// call's formats come from the agent's own answer, as GetSDP gives them to
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CodecId.h"
#include "G711Law.h"
#include "G722Codec.h"
#include "RtpDatagram.h"
#include "StationProtocol.h"
#include "ToneAnalysis.h"
#include "ZEZOZ.h"
#include "livelib.h"
#include "liveudp.h"
#include "zuze2lib.h"

using rtptest::Build;
using rtptest::Rtp;

namespace {

constexpr int kRate = 48000;
constexpr int kBlockFrames = 960;  // 20 ms: one packet
constexpr int kWindowFrames = 480;
constexpr double kToneHz = 1010.0;  // a packet is not a whole number of periods
constexpr double kPeak = 0.5;       // of full scale
constexpr double kHeardThreshold = 0.05;
constexpr int kPcmu = 0;
constexpr int kPcma = 8;
constexpr int kG722 = 9;
constexpr uint32_t kSsrcWord = 0x5A5A0101;

const std::string kSession = "v=0\r\no=- 42 0 IN IP4 192.0.2.1\r\ns=Vexa\r\nc=IN IP4 192.0.2.1\r\nt=0 0\r\n";

// The peer: one sine, its phase running on from packet to packet whatever
// each packet's format (20 ms of G.711 at 8 kHz or of G.722 at 16 kHz),
// one SSRC, sequence numbers and timestamps running on. Like a sender that
// reopens its encoder when it changes format, a G.722 run starts from a
// fresh encoder.
class FormatChangingPeer {
public:
    FormatChangingPeer() { g722EncoderReset(&encoder_); }
    Rtp next(int payloadType) {
        Rtp p;
        p.seq = sequence_++;
        p.timestamp = timestamp_;
        timestamp_ += 160;  // the 8 kHz RTP clock of all three formats
        p.payloadType = payloadType;
        p.ssrcWord = kSsrcWord;
        if (payloadType == kG722) {
            if (last_ != kG722) g722EncoderReset(&encoder_);
            for (int i = 0; i < 160; ++i) {
                const int32_t first = sample(16000.0, 16384.0);  // the coder's 15-bit samples
                p.payload.push_back(g722EncodePair(&encoder_, first, sample(16000.0, 16384.0)));
            }
        } else {
            for (int i = 0; i < 160; ++i) {
                const int32_t v = sample(8000.0, 32768.0);
                p.payload.push_back(payloadType == kPcma ? G711ALawCompress(v) : G711MuLawCompress(v));
            }
        }
        last_ = payloadType;
        return p;
    }
    uint16_t sequence() const { return sequence_; }

private:
    int32_t sample(double rate, double fullScale) {
        const double v = kPeak * fullScale * std::sin(phase_);
        phase_ = std::fmod(phase_ + 2.0 * M_PI * kToneHz / rate, 2.0 * M_PI);
        return static_cast<int32_t>(std::lround(v));
    }
    double phase_ = 0;
    uint16_t sequence_ = 61000;
    uint32_t timestamp_ = 123456;
    int last_ = -1;
    g722_enc_t encoder_{};
};

// The engine of a SIP call (protocol 34) whose agent answered with
// `answerFormats`; a fixed jitter buffer of 40 ms with no dynamic latency, so
// that play-out is the same in every run. The sender and the play-out side
// share one clock: each packet arrives just before the output asks for a
// 20 ms block.
struct CallReceiver {
    initlive record{};
    std::unique_ptr<livelib> engine = std::make_unique<livelib>();
    std::vector<double> heard;  // left channel, fraction of full scale
    std::vector<int> decoders;  // the open decoder after each block
    std::vector<int> rates;     // the stream's rate after each block

    CallReceiver(const char* answerFormats, int firstType, const char* firstName) {
        record.protocol = PROTOCOL_SIP;
        record.codec = CODEC_G711_A;
        record.channels = 1;
        record.networkRate = 8000;
        record.inputRate = kRate;
        record.outputRate = kRate;
        record.inputDeviceChannels = 2;
        record.outputDeviceChannels = 2;
        record.decodeAheadMs = 20;
        record.jitterBuffer = 40;
        engine->Init(&record);
        ZEZOZ& a = agent();
        a.localMedia.payloadType = firstType;
        a.localMedia.clockRate = 8000;
        a.localMedia.mediaChannels = 1;
        std::strcpy(a.localMedia.encodingName, firstName);
        const std::string answer = kSession + "m=audio 5004 RTP/AVP " + answerFormats + "\r\na=sendrecv\r\n";
        a.TakeReceivedFormats(answer.c_str());
    }
    ZEZOZ& agent() { return *engine->body()->sipAgent(); }
    liveudp& rx() { return *engine->body()->receivePath(); }
    int send(const Rtp& p) {
        std::vector<uint8_t> d = Build(p);
        return engine->ReceiveUDP(d.data(), static_cast<int>(d.size()));
    }
    void play() {
        std::vector<int32_t> block(2 * kBlockFrames);
        const int32_t* copy = engine->ASIOAudioOut(block.data(), kBlockFrames);
        for (int f = 0; f < kBlockFrames; ++f) heard.push_back(copy[2 * f] / 2147483648.0);
        decoders.push_back(rx().openDecoder());
        rates.push_back(rx().streamRate());
    }
    // Plays out what is still held once the stream has ended.
    void drain() {
        for (int k = 0; k < 15; ++k) play();
    }
};

// Each packet of `types` sent and a block played after it; every packet
// must be taken.
void playStream(CallReceiver& call, const std::vector<int>& types) {
    FormatChangingPeer peer;
    for (size_t k = 0; k < types.size(); ++k) {
        ASSERT_EQ(call.send(peer.next(types[k])), UDP_RESULT_STORED) << "packet " << k;
        call.play();
    }
    call.drain();
}

int codecOf(int payloadType) {
    return payloadType == kPcmu ? CODEC_G711_U : payloadType == kPcma ? CODEC_G711_A : CODEC_G722;
}
int rateOf(int payloadType) { return payloadType == kG722 ? 16000 : 8000; }

// The decoder opened for each packet as it was decoded: after block k the
// decoder (and the stream's rate) of packet k - lag, for one lag over the
// whole stream (one packet decoded per block, a fixed number of packets
// behind the newest one received). Returns the lag, -1 when none fits or
// nothing was decoded.
int decoderLag(const CallReceiver& call, const std::vector<int>& types) {
    size_t first = 0;
    while (first < call.decoders.size() && call.decoders[first] < 0) ++first;
    if (first >= types.size()) return -1;
    for (size_t lag = 0; lag <= first && lag < 20; ++lag) {
        bool fits = true;
        for (size_t k = first; k < types.size() && fits; ++k)
            fits = call.decoders[k] == codecOf(types[k - lag]) && call.rates[k] == rateOf(types[k - lag]);
        if (fits) return static_cast<int>(lag);
    }
    return -1;
}

// Where the played sine begins and ends.
struct HeardSpan {
    size_t begin = 0, end = 0;
    double ms() const { return (end - begin) * 1000.0 / kRate; }
};
HeardSpan spanOf(const std::vector<double>& heard) {
    HeardSpan s;
    while (s.begin < heard.size() && std::fabs(heard[s.begin]) < kHeardThreshold) ++s.begin;
    s.end = heard.size();
    while (s.end > s.begin && std::fabs(heard[s.end - 1]) < kHeardThreshold) --s.end;
    return s;
}

double dbOfPower(double meanSquare) { return 10 * std::log10(std::max(meanSquare, 1e-20) / (kPeak * kPeak / 2)); }

// One window judged on its own: the level of the sine fitted to it (dB re
// the tone sent) and what the fit leaves (dB re the tone).
struct WindowFit {
    size_t at = 0;
    double levelDb = 0;
    double residualDb = 0;
};
WindowFit fitWindow(const std::vector<double>& heard, size_t at) {
    const auto from = heard.begin() + static_cast<long>(at);
    const std::vector<double> x(from, from + kWindowFrames);
    const vexatest::SineFit f = vexatest::fitSine(x, kRate, kToneHz);
    double error = 0;
    for (int i = 0; i < kWindowFrames; ++i) {
        const double e = x[static_cast<size_t>(i)] - f.amplitude * std::sin(2 * M_PI * kToneHz * i / kRate + f.phase);
        error += e * e;
    }
    return {at, 20 * std::log10(std::max(f.amplitude, 1e-9) / kPeak), dbOfPower(error / kWindowFrames)};
}

// The whole span against one sine fitted to all of it: a gap, a slip of
// the stream by any fraction of a period, or a burst of noise leaves a window
// far from it. Returns the worst window's error (dB re the tone); the
// first and last packet of the span (the stream's start and end) are left
// out.
double worstAgainstOneSine(const std::vector<double>& heard, const HeardSpan& span, size_t* worstAt) {
    const size_t from = span.begin + kBlockFrames, to = span.end - kBlockFrames;
    const std::vector<double> all(heard.begin() + static_cast<long>(from), heard.begin() + static_cast<long>(to));
    const vexatest::SineFit f = vexatest::fitSine(all, kRate, kToneHz);
    double worst = -200;
    for (size_t at = 0; at + kWindowFrames <= all.size(); at += kWindowFrames) {
        double error = 0;
        for (size_t i = at; i < at + kWindowFrames; ++i) {
            const double e = all[i] - f.amplitude * std::sin(2 * M_PI * kToneHz * double(i) / kRate + f.phase);
            error += e * e;
        }
        const double db = dbOfPower(error / kWindowFrames);
        if (db > worst) {
            worst = db;
            *worstAt = from + at;
        }
    }
    return worst;
}

// The agreed formats the peer sends: a run of one, a run of the other,
// then each packet in the other format than the last, then changes after
// one, two and three packets (whatever the distance between the packet
// received and the packet decoded, some changes fall between them).
std::vector<int> pcmuAndPcmaStream() {
    std::vector<int> types(25, kPcmu);
    types.insert(types.end(), 25, kPcma);
    for (int k = 0; k < 30; ++k) types.push_back(k % 2 ? kPcmu : kPcma);
    for (int run : {1, 2, 3, 1, 3, 2, 2, 1, 3, 3, 1, 1, 2})
        types.insert(types.end(), static_cast<size_t>(run), types.back() == kPcma ? kPcmu : kPcma);
    return types;
}

}  // namespace

// A call that agreed on PCMU and PCMA receives a sine as PCMU, then PCMA,
// then alternating packet by packet, then changing after runs of one to
// three packets: the decoder follows each packet's type, and the output is
// one sine throughout, the same one from the first packet to the last (no
// window strays from it: no gap, no slip, no burst at any change), as long
// as the same stream sent in PCMU alone.
TEST(ReceiveFormatFollow, PcmuAndPcmaPacketByPacketPlayAsOneSine) {
    const std::vector<int> types = pcmuAndPcmaStream();
    CallReceiver call("0 8", kPcmu, "PCMU");
    ASSERT_NO_FATAL_FAILURE(playStream(call, types));
    CallReceiver plain("0 8", kPcmu, "PCMU");
    ASSERT_NO_FATAL_FAILURE(playStream(plain, std::vector<int>(types.size(), kPcmu)));

    const int lag = decoderLag(call, types);
    EXPECT_GE(lag, 0) << "the open decoder does not follow the packets' types one by one";
    const HeardSpan span = spanOf(call.heard), plainSpan = spanOf(plain.heard);
    ASSERT_GT(span.ms(), 20.0 * 10) << "the stream is not heard";
    size_t worstAt = 0;
    const double worst = worstAgainstOneSine(call.heard, span, &worstAt);
    size_t plainWorstAt = 0;
    const double plainWorst = worstAgainstOneSine(plain.heard, plainSpan, &plainWorstAt);
    std::printf("decoder lag %d packets; heard %.2f ms (PCMU alone %.2f ms); worst window %.1f dB at frame %zu "
                "(PCMU alone %.1f dB)\n",
                lag, span.ms(), plainSpan.ms(), worst, worstAt, plainWorst);
    // G.711 leaves about -37 dB; a change that slips the stream by a fraction
    // of a period leaves every window after it far above -30 dB.
    EXPECT_LT(worst, -30.0) << "at frame " << worstAt << " (" << (worstAt - span.begin) / kBlockFrames
                            << " packets into the stream)";
    const long heardFrames = static_cast<long>(span.end - span.begin);
    EXPECT_LE(std::abs(heardFrames - static_cast<long>(plainSpan.end - plainSpan.begin)), 2)
        << "heard " << span.ms() << " ms, in PCMU alone " << plainSpan.ms() << " ms";
    EXPECT_EQ(call.rx().lostPacketCount(), 0);
}

// The same call (the peer offered 9 8 0, the answer named 0 8) receives,
// in the middle of that stream, packets of types the answer left out: G.722
// (9), comfort noise (13) and a dynamic type (96) under the stream's own
// SSRC and the number of its next packet, as a confused peer or a forger
// would send them, and G.729 (18) and 96 from another SSRC. Each is dropped
// and counted, the open decoder stays a G.711 one at 8 kHz, and the output
// is the same, sample for sample, as the stream's without them.
TEST(ReceiveFormatFollow, StrayPayloadTypesNeverReachTheDecoder) {
    struct Stray {
        size_t before;  // sent just before this packet of the stream
        int payloadType;
        bool ownSsrc;
    };
    const Stray strays[] = {
        {8, kG722, true}, {24, 13, true},    {25, kG722, true}, {40, 18, false},
        {53, 96, true},   {54, kG722, true}, {61, 18, false},   {70, 96, false},
    };
    const std::vector<int> types = pcmuAndPcmaStream();
    CallReceiver call("0 8", kPcmu, "PCMU");
    CallReceiver reference("0 8", kPcmu, "PCMU");
    FormatChangingPeer peer, referencePeer;
    FormatChangingPeer strayPeer;  // well-formed payloads: the sine in G.722, or G.711 under another number
    size_t next = 0;
    for (size_t k = 0; k < types.size(); ++k) {
        for (; next < std::size(strays) && strays[next].before == k; ++next) {
            const Stray& s = strays[next];
            SCOPED_TRACE(testing::Message() << "payload type " << s.payloadType << " before packet " << k);
            Rtp p = strayPeer.next(s.payloadType == kG722 ? kG722 : kPcmu);
            p.payloadType = s.payloadType;
            p.seq = s.ownSsrc ? peer.sequence() : static_cast<uint16_t>(peer.sequence() + 1000);
            p.ssrcWord = s.ownSsrc ? kSsrcWord : 0x0BADF00D;
            if (s.payloadType == 13) p.payload.resize(1);  // a noise level
            EXPECT_EQ(call.send(p), UDP_RESULT_FOREIGN_PAYLOAD);
        }
        ASSERT_EQ(call.send(peer.next(types[k])), UDP_RESULT_STORED) << "packet " << k;
        ASSERT_EQ(reference.send(referencePeer.next(types[k])), UDP_RESULT_STORED);
        call.play();
        reference.play();
    }
    call.drain();
    reference.drain();

    EXPECT_EQ(call.rx().foreignPayloadCount(), static_cast<long long>(std::size(strays)));
    EXPECT_EQ(call.record.expectedSsrc, reference.record.expectedSsrc);
    EXPECT_GE(decoderLag(call, types), 0);
    for (size_t k = 0; k < call.decoders.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "block " << k);
        if (call.decoders[k] < 0) continue;
        EXPECT_TRUE(call.decoders[k] == CODEC_G711_U || call.decoders[k] == CODEC_G711_A) << call.decoders[k];
        EXPECT_EQ(call.rates[k], 8000);
    }
    ASSERT_EQ(call.heard.size(), reference.heard.size());
    const HeardSpan span = spanOf(reference.heard);
    ASSERT_GT(span.ms(), 20.0 * 10) << "the stream is not heard";
    size_t differing = 0, firstDiffering = 0;
    for (size_t i = 0; i < call.heard.size(); ++i) {
        if (call.heard[i] == reference.heard[i]) continue;
        if (differing++ == 0) firstDiffering = i;
    }
    std::printf("%zu of %zu frames differ from the stream without strays\n", differing, call.heard.size());
    EXPECT_EQ(differing, 0u) << "first at frame " << firstDiffering << " ("
                             << (static_cast<long>(firstDiffering) - static_cast<long>(span.begin)) / kBlockFrames
                             << " packets into the stream)";
    EXPECT_EQ(call.rx().lostPacketCount(), 0);
}

// A call that agreed on G.722 (16 kHz) and PCMA (8 kHz) receives the sine
// in runs of 15 packets: PCMA, G.722, PCMA, G.722, PCMA. The decoder and
// the stream's rate follow each run; outside one packet at each change
// every 10 ms window holds the sine at its level with little error (a
// change may disturb at most one packet, and only once), and the whole
// stream is heard within 10 ms per change of the time the same packets
// take in PCMA alone (no packet lost, no new buffering).
TEST(ReceiveFormatFollow, ChangesOfRateLeaveNoGapBeyondOnePacket) {
    std::vector<int> types;
    for (int run = 0; run < 5; ++run) types.insert(types.end(), 15, run % 2 ? kG722 : kPcma);
    const int changes = 4;
    CallReceiver call("9 8", kG722, "G722");
    ASSERT_NO_FATAL_FAILURE(playStream(call, types));
    CallReceiver plain("9 8", kG722, "G722");
    ASSERT_NO_FATAL_FAILURE(playStream(plain, std::vector<int>(types.size(), kPcma)));

    const int lag = decoderLag(call, types);
    EXPECT_GE(lag, 0) << "the open decoder or the stream's rate does not follow the packets' types";
    const HeardSpan span = spanOf(call.heard), plainSpan = spanOf(plain.heard);
    ASSERT_GT(span.ms(), 20.0 * 10) << "the stream is not heard";

    // Runs of windows that do not hold the sine: each at most one packet
    // long, at most one per change.
    std::vector<std::vector<WindowFit>> disturbed;
    bool inRun = false;
    double worstSteady = -200;
    for (size_t at = span.begin + kBlockFrames; at + kBlockFrames + kWindowFrames <= span.end; at += kWindowFrames) {
        const WindowFit w = fitWindow(call.heard, at);
        const bool good = std::fabs(w.levelDb) < 1.0 && w.residualDb < -30.0;
        if (good) worstSteady = std::max(worstSteady, w.residualDb);
        if (!good && !inRun) disturbed.emplace_back();
        if (!good) disturbed.back().push_back(w);
        inRun = !good;
    }
    const double lostMs = plainSpan.ms() - span.ms();
    std::printf("decoder lag %d packets; heard %.2f ms, PCMA alone %.2f ms: %.2f ms less over %d changes; "
                "worst steady window %.1f dB\n",
                lag, span.ms(), plainSpan.ms(), lostMs, changes, worstSteady);
    for (const std::vector<WindowFit>& run : disturbed) {
        std::printf("  disturbed from frame %zu (%.1f packets in):", run.front().at,
                    double(run.front().at - span.begin) / kBlockFrames);
        for (const WindowFit& w : run) std::printf(" [level %+.1f dB, residual %.1f dB]", w.levelDb, w.residualDb);
        std::printf("\n");
        EXPECT_LE(run.size() * kWindowFrames, static_cast<size_t>(kBlockFrames))
            << "a disturbance longer than a packet from frame " << run.front().at;
    }
    EXPECT_LE(disturbed.size(), static_cast<size_t>(changes));
    EXPECT_LT(std::fabs(lostMs), 10.0 * changes);
    EXPECT_EQ(call.rx().lostPacketCount(), 0);
}
