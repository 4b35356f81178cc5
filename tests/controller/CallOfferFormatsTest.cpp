// Offers within a SIP call that share no format with it (G.729 alone, in a
// G.722 call), by re-INVITE and by UPDATE, through the controller with the
// program's own settings and a caller of the test's own with a G.722 tone
// (CallScene). A station that answers in the caller's format refuses them
// 488 and the call goes on as it was; a station in its own format ("force
// format") answers them in its own format as it answers a first INVITE.
// The return stream is read where the peer receives it, the played output
// in windows of 20 ms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeldCall.h"
#include "RtpWire.h"
#include "SipMessageText.h"
#include "SipStatus.h"

using namespace ctltest;
using vexatest::SipCaller;
using Offer = vexatest::SipCaller::Offer;
using sipstack::kStatusNotAcceptableHere;
using sipstack::kStatusOk;

namespace {

// How long each answer's effects are watched.
constexpr int kWatchedMs = 2000;

// The peer's offer at its own socket (or at its second one), both ways,
// numbered after the last.
Offer peerOffer(const CallScene& scene, int version, bool elsewhere = false) {
    Offer offer("127.0.0.1", elsewhere ? scene.moved.port() : scene.peer.port(), "", "sendrecv");
    offer.version = version;
    return offer;
}

// From `from` on (watched while the console polls): the return stream
// flows on to the peer's own socket and nowhere else, and the peer's tone
// plays on; the stream so far is one G.722 stream numbered without a break.
void expectTheCallGoesOn(CallScene& scene, Clock::time_point from, size_t fromWindow) {
    scene.console.pollUntil([] { return false; }, kWatchedMs);
    EXPECT_LT(longestGapMs({scene.returned.get()}, from, Clock::now()), kFlowsOnGapMs)
        << "the return stream goes on to the peer";
    EXPECT_TRUE(scene.returnedMoved->times().empty()) << "and nowhere else";
    const std::vector<vexatest::CapturedDatagram> wire = asCaptured({scene.returned.get()}, from);
    vexatest::expectOneRtpStream(wire, kG722PayloadType);
    EXPECT_EQ(vexatest::expectUnbrokenNumbering(wire), 0);
    EXPECT_LE(longestSilenceMs(playedLevels(scene.console, kPeerHz), fromWindow), kPlaysOnSilentAtMostMs)
        << "the peer plays on";
    EXPECT_EQ(scene.console.c.lib.m_callState.load(), CALL_CONNECTED);
    EXPECT_FALSE(sawTheCallEnd(scene.console));
}

}  // namespace

// A station that answers in the caller's format: an offer of G.729 alone
// (naming the peer's second socket) is refused 488 without a body, by
// re-INVITE and by UPDATE alike, and changes nothing: the return stream
// goes on to the peer's own socket, unbroken, G.722 under its number, and
// the peer is heard on. The next offer of G.722 is answered 200 sendrecv
// as before.
TEST(CallOfferFormats, AnOfferWithoutTheCallsFormatIsRefusedAndTheCallGoesOnAsItWas) {
    START_KAMAILIO(kamailio);
    CallScene scene;
    scene.answerMode = STATION_ANSWER_SYMMETRIC;
    ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
    Console& console = scene.console;
    const int ourPort = console.c.localPort();
    int version = 1;
    for (SipCaller::OfferBy by : vexatest::kEveryOfferBy) {
        SCOPED_TRACE(vexatest::offerByName(by));
        const Clock::time_point offered = Clock::now();
        const size_t offeredWindow = windowsPlayed(console);
        EXPECT_EQ(scene.offerBy(by, SipCaller::g729Offer(peerOffer(scene, ++version, true))),
                  kStatusNotAcceptableHere)
            << scene.caller.lastAnswer();
        EXPECT_TRUE(vexatest::SipBody(scene.caller.lastAnswer()).empty()) << scene.caller.lastAnswer();
        expectTheCallGoesOn(scene, offered, offeredWindow);

        const Clock::time_point again = Clock::now();
        const size_t againWindow = windowsPlayed(console);
        ASSERT_EQ(scene.offerBy(by, SipCaller::g722Offer(peerOffer(scene, ++version))), kStatusOk);
        const AnswerAudio answer = answerAudio(scene.caller.lastAnswer());
        EXPECT_EQ(answer.direction, "sendrecv") << scene.caller.lastAnswer();
        EXPECT_EQ(answer.port, ourPort);
        EXPECT_EQ(answer.formats, std::to_string(kG722PayloadType));
        expectTheCallGoesOn(scene, again, againWindow);
    }
    expectUpUntilThePeerHangsUp(scene);
}

// A station in its own format ("force format", as a station whose fields
// are left empty is): an offer of G.729 alone, by re-INVITE and by UPDATE,
// is answered 200 sendrecv in the station's own format (G.722 first, with
// the formats the answer to the call's INVITE named), as a first INVITE's
// would be, and the call goes on as it was.
TEST(CallOfferFormats, AStationInItsOwnFormatAnswersAnOfferWithoutItInItsOwnFormat) {
    START_KAMAILIO(kamailio);
    CallScene scene;
    ASSERT_NO_FATAL_FAILURE(scene.start(kamailio));
    Console& console = scene.console;
    ASSERT_EQ(console.c.lib.m_init.station->answerMode, STATION_ANSWER_FORCE_FORMAT);
    const int ourPort = console.c.localPort();
    // The formats the answer to the call's INVITE named, its own first.
    const std::string ownFormats = answerAudio(scene.caller.lastAnswer()).formats;
    ASSERT_EQ(ownFormats.substr(0, ownFormats.find(' ')), std::to_string(kG722PayloadType))
        << scene.caller.lastAnswer();
    int version = 1;
    for (SipCaller::OfferBy by : vexatest::kEveryOfferBy) {
        SCOPED_TRACE(vexatest::offerByName(by));
        const Clock::time_point offered = Clock::now();
        const size_t offeredWindow = windowsPlayed(console);
        ASSERT_EQ(scene.offerBy(by, SipCaller::g729Offer(peerOffer(scene, ++version))), kStatusOk);
        const AnswerAudio answer = answerAudio(scene.caller.lastAnswer());
        EXPECT_EQ(answer.direction, "sendrecv") << scene.caller.lastAnswer();
        EXPECT_EQ(answer.port, ourPort);
        EXPECT_EQ(answer.formats, ownFormats) << "the formats of the answer to the call's INVITE";
        expectTheCallGoesOn(scene, offered, offeredWindow);
    }
    expectUpUntilThePeerHangsUp(scene);
}
