// A stranger who sprays the station's RTP port while a caller calls,
// against the main window as a user runs it: a G.722 station that waits
// for calls is chosen and connected; from then on a stranger on another
// loopback address (127.0.0.3, neither the caller's nor its signalling's)
// sends G.722 of its own (its own SSRC, in sequence, 50 packets a second,
// 2.5 kHz) to the port where the station's calls take their media. The
// caller (a SIP socket of the test with a G.722 offer, its media a socket
// that sends a paced 1 kHz tone from exactly the place its SDP names)
// rings the console and the call button takes the call; the caller's
// media start a moment after the call is up, as many phones' do, so the
// stranger's packets reach the call's open port first. The console keeps
// the call up (call button and connection lit, the LED green, the call's
// time running, no message box); the studio hears the caller from the
// first sound on and never the stranger (the tones' levels in 20 ms
// windows of all the studio played); the stranger's datagrams are dropped
// and counted, and nothing the station sends reaches the stranger's
// socket while the caller's gets the station's stream. With
// VEXA_SCREENSHOT_DIR set the window is saved while the call is on air.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QToolButton>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "CZuzeLib.h"
#include "ConsoleWindowKit.h"
#include "G722ToneStream.h"
#include "MainWindow.h"
#include "PlayedWindows.h"
#include "ReceiveLatch.h"
#include "SipCaller.h"
#include "TestApplication.h"
#include "VirtualAudioBackend.h"
#include "ZuzeWindow.h"
#include "ZuzeWindowForm.h"

namespace {

constexpr double kCallerHz = 1000;
constexpr double kStrangerHz = 2500;
constexpr uint32_t kCallerSsrc = 0x3C4D5E6F;
constexpr uint32_t kStrangerSsrc = 0x71829304;
constexpr uint16_t kStrangerFirstSequence = 4000;
const char* const kStrangerIp = "127.0.0.3";
constexpr int kCallVersion = 1;  // the version of the caller's offer
// How long the stranger sprays before the caller rings: longer than a
// source of an address the call does not name must be alone to be taken.
constexpr int kSprayBeforeCallMs = ReceiveLatch::kSettleMs + 500;
// The caller's media start this long after the call is up: the stranger
// has sent enough packets in sequence to the call's open port to be
// learnt by then, yet has not been its only stream for the settle time.
constexpr int kCallerLateMs = 300;
static_assert(kCallerLateMs > 2 * ReceiveLatch::kLearnPackets * vexatest::kPacketMs, "the stranger comes first");
static_assert(kCallerLateMs < ReceiveLatch::kSettleMs / 2, "a caller whose media start a moment late");
// The studio's output judged from its first sound on: this many windows
// (3 s), the caller heard in most of them (a loaded machine may be late
// with a few of its packets), the stranger in none of all it played.
constexpr size_t kJudgedWindows = 150;
constexpr size_t kCallerPlaysInAtLeast = kJudgedWindows * 4 / 5;
// How far the caller's median level may stray from the level it sent.
constexpr double kLevelTolerance = 0.3;
// The studio keeps all it played since the window started.
constexpr int kStudioKeepsSeconds = 90;
constexpr int kJudgedWithinMs = 30000;
// How often the studio's output is read while the test waits for it.
constexpr int kLookEveryMs = 200;
// At least this many of the stranger's datagrams are dropped and counted
// from the call on (the judged windows' time alone holds 150).
constexpr long long kStrangerDroppedAtLeast = 100;
// The station's stream reaches the caller within this time.
constexpr int kReturnStreamWithinMs = 5000;

// The levels of the caller's tone and the stranger's in each 20 ms window
// of what the studio played, from its first frame on; each look adds the
// windows played since the last. The studio must keep all it played: a
// look that finds its output full can no longer tell where the windows it
// read end.
class StudioWindows {
public:
    StudioWindows(VirtualAudioBackend* studio, int secondsKept)
        : studio_(studio), keptFrames_(static_cast<size_t>(secondsKept) * vexatest::kPlayedRate) {}
    // False once the studio's output outgrew what it keeps (or started
    // over).
    bool look() {
        int channels = 0;
        std::vector<int32_t> out = studio_->capturedOutput("Studio", &channels);
        if (channels <= 0) return true;
        const size_t frames = out.size() / static_cast<size_t>(channels);
        const size_t read = caller_.size() * vexatest::kWindowFrames;
        if (frames >= keptFrames_ || frames < read) return false;
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(read * static_cast<size_t>(channels)));
        for (auto [levels, hz] : {std::pair{&caller_, kCallerHz}, std::pair{&stranger_, kStrangerHz}}) {
            const std::vector<double> added = vexatest::ToneInWindows(out, channels, hz);
            levels->insert(levels->end(), added.begin(), added.end());
        }
        return true;
    }
    const std::vector<double>& caller() const { return caller_; }
    const std::vector<double>& stranger() const { return stranger_; }
    // The first window in which either tone plays; windows so far when
    // neither has yet.
    size_t firstSound() const {
        for (size_t i = 0; i < caller_.size(); ++i)
            if (caller_[i] > vexatest::kPlaying || stranger_[i] > vexatest::kPlaying) return i;
        return caller_.size();
    }
    // The windows from the first sound on.
    size_t heardWindows() const { return caller_.size() - firstSound(); }

private:
    VirtualAudioBackend* studio_;
    size_t keptFrames_;
    std::vector<double> caller_, stranger_;
};

// A caller's call through the window (its tone kept at its pitch) with a
// stranger's media beside it.
class StrangerRtpWindowTest : public CallerWindowTest {
protected:
    StrangerRtpWindowTest()
        : CallerWindowTest(kCallerHz, kCallerSsrc, nullptr),
          stranger(kStrangerHz, kStrangerSsrc, nullptr, kStrangerIp, kStrangerFirstSequence) {
        studioSecondsKept = kStudioKeepsSeconds;
    }
    void TearDown() override {
        stranger.stop();
        CallerWindowTest::TearDown();
    }

    CallerMedia stranger;
};

}  // namespace

// The stranger sprays the station's RTP port from before the call on; the
// caller's media, from the place its SDP names, take the call's stream
// although they come after the stranger's, and keep it.
TEST_F(StrangerRtpWindowTest, AStrangerSprayingTheStationsRtpPortIsNeverPutOnAir) {
    ASSERT_NO_FATAL_FAILURE(waitForCalls());
    // Where the station takes its calls' media, known while it waits.
    const int rtpPort = ControlZuzeLib->m_localRtpPort;
    ASSERT_GT(rtpPort, 0);
    std::printf("the stranger sprays %s:%d from %s:%d\n", host.c_str(), rtpPort, kStrangerIp, stranger.port());
    stranger.sendTo(host, rtpPort);
    vexatest::processFor(kSprayBeforeCallMs);
    const long long foreignBefore = ControlZuzeLib->foreignDatagrams();

    // The caller rings the console; the call button takes the call.
    ASSERT_NO_FATAL_FAILURE(ringAndAnswer(vexatest::SipCaller::g722Offer(mediaOffer("sendrecv", kCallVersion))));
    ASSERT_EQ(caller.mediaIp(), host) << "the stranger sprays the call's media address\n" << caller.lastAnswer();
    ASSERT_EQ(caller.mediaPort(), rtpPort) << "and its port\n" << caller.lastAnswer();
    ASSERT_TRUE(vexatest::processUntil([&] { return callState() == CALL_CONNECTED; }, kJudgedWithinMs));
    // The caller's media a moment after the call is up.
    vexatest::processFor(kCallerLateMs);
    media.sendTo(caller.mediaIp(), caller.mediaPort());

    // What the studio plays, from its first sound on.
    StudioWindows played(studio, studioSecondsKept);
    QElapsedTimer sinceLook;
    bool kept = true;
    vexatest::processUntil(
        [&] {
            if (sinceLook.isValid() && sinceLook.elapsed() < kLookEveryMs) return false;
            sinceLook.start();
            kept = played.look();
            return !kept || played.heardWindows() >= kJudgedWindows;
        },
        kJudgedWithinMs);
    ASSERT_TRUE(kept) << "the studio keeps all it played";
    const size_t first = played.firstSound();
    ASSERT_GE(played.heardWindows(), kJudgedWindows)
        << "the studio heard " << played.heardWindows() << " windows, from window " << first;
    size_t callerWindows = 0;
    for (size_t i = first; i < first + kJudgedWindows; ++i) callerWindows += played.caller()[i] > vexatest::kPlaying;
    std::vector<double> callerLevels(played.caller().begin() + static_cast<std::ptrdiff_t>(first),
                                     played.caller().begin() + static_cast<std::ptrdiff_t>(first + kJudgedWindows));
    std::sort(callerLevels.begin(), callerLevels.end());
    const double loudestStranger = *std::max_element(played.stranger().begin(), played.stranger().end());
    const double callerMedian = callerLevels[callerLevels.size() / 2];
    std::printf(
        "the studio's first sound in window %zu; the caller in %zu of the %zu windows after it at a median "
        "%.2f of its level, the stranger at most %.3f of it\n",
        first, callerWindows, kJudgedWindows, callerMedian / vexatest::kG722PlayedAmplitude,
        loudestStranger / vexatest::kG722PlayedAmplitude);
    EXPECT_GE(callerWindows, kCallerPlaysInAtLeast) << "the studio hears the caller";
    EXPECT_NEAR(callerMedian, vexatest::kG722PlayedAmplitude, vexatest::kG722PlayedAmplitude * kLevelTolerance)
        << "the caller at the level it sent, alone";
    const std::vector<double>& strangerLevels = played.stranger();
    const auto strangerPlays = [](double level) { return level >= vexatest::kAbsent; };
    EXPECT_EQ(std::count_if(strangerLevels.begin(), strangerLevels.end(), strangerPlays), 0)
        << "of " << strangerLevels.size() << " windows the studio hears the stranger, first in window "
        << std::find_if(strangerLevels.begin(), strangerLevels.end(), strangerPlays) - strangerLevels.begin();

    // The console keeps the call up.
    EXPECT_EQ(callState(), CALL_CONNECTED);
    expectWindowShowsCall();
    shot("stranger-rtp-call-on-air");
    const long long dropped = ControlZuzeLib->foreignDatagrams() - foreignBefore;
    std::printf("%lld of the stranger's datagrams dropped\n", dropped);
    EXPECT_GE(dropped, kStrangerDroppedAtLeast) << "the stranger's datagrams are dropped and counted";
    // The station's stream goes to the caller, never to the stranger.
    EXPECT_FALSE(media.socket().receive(kReturnStreamWithinMs).empty()) << "the caller gets the station's stream";
    EXPECT_TRUE(stranger.socket().receive(0).empty()) << "the station sends to the stranger";

    // The caller hangs up; the station waits on.
    callerHangsUp();
    stranger.stop();
    EXPECT_TRUE(stranger.socket().receive(0).empty()) << "the station sends to the stranger";
    press(ui().ConnectButton);
    EXPECT_EQ(callState(), CALL_IDLE);
}
