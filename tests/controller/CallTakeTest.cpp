// Taking and ending calls at their edges, through the controller with the
// program's own settings and a console that releases the call button when a
// call ends, as the program's console does; callers of the test's own (one
// UDP socket each) call the agent directly while it is registered at
// kamailio: a caller who gives up just before or just as the call is
// taken, a call that comes up and ends within one poll, and a new caller
// whose INVITE comes in the same poll as the last call's BYE.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include "CallerScene.h"
#include "WaitUntil.h"

using namespace ctltest;

namespace {

constexpr int kWithinMs = 10000;  // a loaded machine's bound for a step

// A caller of the test's own to the program's agent, at ip, with its
// media socket there.
struct Calling {
    explicit Calling(Console& c, const std::string& address = "127.0.0.1")
        : console(c), ip(address), caller(address), media(address.c_str(), 0) {}
    // Rings the program while the console polls: the first answer beyond
    // 100 (180 while it rings), once the controller rings too (0 when it
    // never does).
    int ring() {
        const std::string agent = console.sipAgent();
        const int answer = whilePolling(console, [&] { return caller.ring(hostOf(agent), portOf(agent), offer()); });
        const bool rings =
            console.pollUntil([&] { return console.c.lib.m_callState.load() == CALL_INCOMING_RINGING; }, kWithinMs);
        return rings ? answer : 0;
    }
    std::string offer() const { return vexatest::SipCaller::g722Offer(ip, media.port()); }
    Console& console;
    std::string ip;
    vexatest::SipCaller caller;
    Peer media;
};

// The call button takes the ringing call: the program's 200 reaches the
// caller, who acknowledges it; the call is then up.
void takeAndTalk(Console& console, Calling& calling) {
    ASSERT_EQ(console.c.lib.Mic(true), QString());
    ASSERT_EQ(whilePolling(console, [&] { return calling.caller.finishRing(); }), 200);
    ASSERT_TRUE(console.pollUntil([&] { return console.c.lib.m_callState.load() == CALL_CONNECTED; }, kWithinMs));
    ASSERT_FALSE(calling.media.receive(kWithinMs).empty()) << "the return stream reaches the caller";
}

// The caller hangs up and the program is free again, the call button off.
void hangUpAndFree(Console& console, Calling& calling) {
    EXPECT_EQ(whilePolling(console, [&] { return calling.caller.bye(); }), 200);
    EXPECT_TRUE(console.pollUntil(
        [&] { return console.c.lib.m_callState.load() == CALL_SIP_FREE && !console.c.lib.m_callButton.load(); },
        kWithinMs));
}

// The next caller rings, is taken, talks and hangs up; no message box came.
void nextCallerIsTaken(Console& console) {
    Calling next(console);
    ASSERT_EQ(next.ring(), 180);
    ASSERT_NO_FATAL_FAILURE(takeAndTalk(console, next));
    hangUpAndFree(console, next);
    EXPECT_TRUE(console.boxes.empty()) << console.boxes.front().second.toStdString();
}

// The program registered at kamailio with its own settings, free for calls.
class CallTake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vexatest::haveProgram("kamailio"));
        ASSERT_TRUE(kamailio.start()) << kamailio.log();
        listenRegistered(console, kamailio);
    }
    vexatest::KamailioPeer kamailio{vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg"};
    ProgramConsole program{vexatest::studioDevice()};
    Console& console = *program.console;
};

}  // namespace

// The caller gives up and the SIP layer has answered its CANCEL before the
// call button is pressed, with no poll between: the take sees the caller
// gone and the call ends as one whose caller gave up, without an error
// text; the next caller rings and is taken.
TEST_F(CallTake, ACallerWhoGaveUpJustBeforeTheTakeEndsWithoutAnError) {
    Calling first(console);
    ASSERT_EQ(first.ring(), 180);
    ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_INCOMING_PROMPT); }, kWithinMs));
    EXPECT_TRUE(callNoticeShown);
    console.clearCalls();
    first.caller.cancel();
    EXPECT_EQ(first.caller.finishRing(), 487);
    EXPECT_EQ(first.caller.cancelStatus(), 200);

    EXPECT_EQ(console.c.lib.Mic(true), QLatin1String(kSilentOffText)) << "no error for a caller who gave up";
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
    EXPECT_TRUE(console.saw(CALLCODE_ENDED));
    EXPECT_FALSE(callNoticeShown);
    // The console releases the call button, as it does on that text.
    EXPECT_EQ(console.c.lib.Mic(false), QString());
    console.pollUntil([] { return false; }, 500);
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
    EXPECT_TRUE(console.boxes.empty()) << console.boxes.front().second.toStdString();

    nextCallerIsTaken(console);
}

// A caller's CANCEL placed around the take, from before it to after it:
// whichever comes first at the SIP layer, the call ends cleanly: either
// given up (no error, the program free) or taken and then hung up by the
// caller (a CANCEL after the 200 ends nothing; the caller sends its BYE).
// One caller sends an OPTIONS within the ringing call just before its
// CANCEL: the take's first look at the events reads that request, its
// answer finds the INVITE already ended by the CANCEL, and the CANCEL's
// event comes after the take (which no longer holds the INVITE as the one
// it answers): the call still ends as given up. Afterwards the next caller
// is taken.
TEST_F(CallTake, ACancelAroundTheTakeEndsTheCallCleanly) {
    struct Moment {
        int offsetMs;         // from the take to the CANCEL (negative: before the take)
        bool behindARequest;  // an OPTIONS within the call went just before the CANCEL
    };
    const Moment moments[] = {{-20, false}, {-2, false}, {0, false}, {1, false},
                              {3, false},   {10, false}, {40, false}, {-20, true}};
    for (const Moment& moment : moments) {
        const int offsetMs = moment.offsetMs;
        SCOPED_TRACE("CANCEL " + std::to_string(offsetMs) + " ms after the take" +
                     (moment.behindARequest ? ", behind an OPTIONS of the call" : ""));
        Calling caller(console);
        ASSERT_EQ(caller.ring(), 180);
        console.clearCalls();
        if (moment.behindARequest) {
            ASSERT_TRUE(caller.caller.send(caller.caller.request("OPTIONS")));
        }
        std::future<void> cancelled = caller.caller.cancelIn(offsetMs);
        const QString taken = console.c.lib.Mic(true);
        cancelled.get();
        EXPECT_TRUE(taken.isEmpty() || taken == QLatin1String(kSilentOffText)) << taken.toStdString();
        if (!taken.isEmpty()) {
            EXPECT_EQ(console.c.lib.Mic(false), QString());
        }
        const int answer = whilePolling(console, [&] { return caller.caller.finishRing(); });
        EXPECT_TRUE(answer == 487 || answer == 200) << answer;
        if (answer == 200) {
            EXPECT_TRUE(taken.isEmpty()) << "a call the caller could take up was taken";
            EXPECT_EQ(whilePolling(console, [&] { return caller.caller.bye(); }), 200);
        } else {
            EXPECT_EQ(taken, QLatin1String(kSilentOffText));
        }
        EXPECT_TRUE(console.pollUntil(
            [&] { return console.c.lib.m_callState.load() == CALL_SIP_FREE && !console.c.lib.m_callButton.load(); },
            kWithinMs));
        EXPECT_TRUE(console.saw(answer == 200 ? CALLCODE_PEER_HUNG_UP : CALLCODE_ENDED));
        EXPECT_FALSE(callNoticeShown);
    }
    EXPECT_TRUE(console.boxes.empty()) << console.boxes.front().second.toStdString();

    nextCallerIsTaken(console);
}

// The caller acknowledges the program's 200 and hangs up at once, before
// the next poll: that poll reports the call answered (on, stream up) and
// then ended by the peer; the console's release closes its media, and the
// next caller rings and is taken.
TEST_F(CallTake, ACallThatComesUpAndEndsWithinOnePollIsReportedUpThenEnded) {
    Calling caller(console);
    ASSERT_EQ(caller.ring(), 180);
    console.clearCalls();
    ASSERT_EQ(console.c.lib.Mic(true), QString());
    ASSERT_EQ(caller.caller.finishRing(), 200);
    ASSERT_EQ(caller.caller.bye(), 200) << "the SIP layer answers the BYE by itself";
    console.poll();
    std::vector<int> codes;
    for (const auto& call : console.calls()) codes.push_back(call.second);
    const auto at = [&](int code) { return std::find(codes.begin(), codes.end(), code) - codes.begin(); };
    ASSERT_LT(static_cast<size_t>(at(CALLCODE_CALL_ON)), codes.size()) << "reported answered";
    ASSERT_LT(static_cast<size_t>(at(CALLCODE_STREAM_UP)), codes.size());
    ASSERT_LT(static_cast<size_t>(at(CALLCODE_PEER_HUNG_UP)), codes.size()) << "reported ended";
    EXPECT_LT(at(CALLCODE_CALL_ON), at(CALLCODE_PEER_HUNG_UP));
    EXPECT_LT(at(CALLCODE_STREAM_UP), at(CALLCODE_PEER_HUNG_UP));
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);

    ASSERT_TRUE(console.pollUntil([&] { return !console.c.lib.m_callButton.load(); }, kWithinMs));
    while (!caller.media.receive(300).empty()) {
    }
    EXPECT_TRUE(caller.media.receive(1000).empty()) << "nothing is sent after the call ended";

    nextCallerIsTaken(console);
}

// The peer of a call on air hangs up and a new caller from another address
// calls at once: the one poll that reads the BYE also rings the new call.
// The console's release of the call button, queued by the hang-up, belongs
// to the ended call: the new caller rings on (no 603) and is taken.
TEST_F(CallTake, ANewCallerInThePollOfTheLastCallsByeRingsOnAndIsTaken) {
    Calling first(console);
    ASSERT_EQ(first.ring(), 180);
    ASSERT_NO_FATAL_FAILURE(takeAndTalk(console, first));

    // Both arrive between two polls: the BYE (answered by the SIP layer)
    // and the new caller's INVITE, which the layer queues for the poll.
    Calling next(console, "127.0.0.2");
    ASSERT_EQ(first.caller.bye(), 200);
    const std::string agent = console.sipAgent();
    std::future<int> rang =
        std::async(std::launch::async, [&] { return next.caller.ring(hostOf(agent), portOf(agent), next.offer()); });
    // The layer has taken the INVITE (its 100 Trying came), so the one
    // poll reads both.
    ASSERT_TRUE(vexatest::waitUntil([&] { return next.caller.answeredAtAll(); }, kWithinMs));
    console.clearCalls();
    console.poll();
    EXPECT_TRUE(console.saw(CALLCODE_PEER_HUNG_UP));
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_INCOMING_RINGING) << "the new caller rings in the same poll";
    ASSERT_TRUE(console.pollUntil([&] { return rang.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                  kWithinMs));
    ASSERT_EQ(rang.get(), 180);
    // The queued release runs; the new call rings on.
    ASSERT_TRUE(console.pollUntil([&] { return !console.c.lib.m_callButton.load(); }, kWithinMs));
    console.pollUntil([] { return false; }, 500);
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_INCOMING_RINGING);

    ASSERT_NO_FATAL_FAILURE(takeAndTalk(console, next));
    hangUpAndFree(console, next);
    EXPECT_TRUE(console.boxes.empty());
}

// The station answers in its own format ("force format", as the station
// of these tests does): every call is answered with one audio description,
// as the offer has one, whoever ended the call before it. A call the
// program hung up left the last call's return codec behind, and the next
// answer described it on a second, receive-only line.
TEST_F(CallTake, EveryCallIsAnsweredWithOneAudioDescriptionWhoeverEndedTheLast) {
    ASSERT_EQ(console.c.lib.m_init.station->answerMode, STATION_ANSWER_FORCE_FORMAT);
    auto audioDescriptions = [](const std::string& answer) {
        int n = 0;
        for (size_t at = answer.find("\nm=audio "); at != std::string::npos; at = answer.find("\nm=audio ", at + 1))
            ++n;
        return n;
    };
    const char* const endedBy[] = {"the caller", "the program", "the program", "the caller"};
    for (const char* who : endedBy) {
        SCOPED_TRACE(std::string("the call before ended by ") + who);
        Calling calling(console);
        ASSERT_EQ(calling.ring(), 180);
        ASSERT_NO_FATAL_FAILURE(takeAndTalk(console, calling));
        EXPECT_EQ(audioDescriptions(calling.caller.lastAnswer()), 1) << calling.caller.lastAnswer();
        if (std::string(who) == "the caller") {
            hangUpAndFree(console, calling);
            continue;
        }
        EXPECT_EQ(console.c.lib.Mic(false), QString());
        EXPECT_TRUE(console.pollUntil([&] { return console.c.lib.m_callState.load() == CALL_SIP_FREE; }, kWithinMs));
    }
}
