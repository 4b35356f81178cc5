// The answers to re-INVITEs that hold a call, take it back, take its audio
// away or name an address the call cannot send to, from a caller of the
// test's own against the agent's poll: the direction that mirrors the
// offer's, port 0 for removed audio, the rest of the agent's SDP as it was
// (with the next origin version when the body changes), what the peer does
// with the audio in the negotiated call; an address the call's socket cannot
// reach (a dual-stack peer's IPv6 address in a call over IPv4, a host name)
// is judged as the first INVITE's was: taken, the call's place left where
// it was; and 488 with nothing changed only for an offer the call cannot
// take at all.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "AgentPoll.h"
#include "AgentRecord.h"
#include "CodecId.h"
#include "SipCaller.h"
#include "SipMessageText.h"

using siptest::AgentRecord;
using siptest::eventOf;
using vexatest::SipCaller;
using Offer = vexatest::SipCaller::Offer;

namespace {

constexpr int kPeerMediaPort = 40000;

using OfferBy = SipCaller::OfferBy;

// The agent without account, G.722, in a call from the caller: the
// answer to the call's INVITE in firstAnswer. With ownFormat the station
// answers in its own format whatever the caller offers.
struct AgentCall {
    explicit AgentCall(bool ownFormat = false) {
        r.server = "studio@127.0.0.1";
        r.rec.codec = CODEC_G722;
        r.rec.networkRate = 16000;
        agent = r.makeAgent();
        if (ownFormat) agent->setOption(OPTION_ANSWER_FORMAT, SIP_CODEC_MODE_OWN_FORMAT);
    }
    // Calls the agent, which takes the call as the controller does, with
    // an offer of its audio at ip.
    bool start(const std::string& ip = "127.0.0.1") {
        if (agent->Register() != 0) return false;
        const std::string offer = SipCaller::g722Offer(ip, kPeerMediaPort);
        const int port = siptest::agentPort(*agent);
        std::future<int> called =
            std::async(std::launch::async, [this, offer, port] { return caller.call("127.0.0.1", port, offer); });
        if (siptest::pollUntil(*agent, EXOSIP_CALL_INVITE) == -1) return false;
        if (agent->TakeCall()->stream[0].port != kPeerMediaPort) return false;
        if (called.get() != 200) return false;
        firstAnswer = vexatest::SipBody(caller.lastAnswer());
        return siptest::pollUntil(*agent, EXOSIP_CALL_ACK) != -1;
    }
    // A re-INVITE with the offer while the agent is polled; its answer's
    // status, the agent's poll results meanwhile in *events.
    int reinvite(const std::string& offer, std::vector<int>* events) {
        return offerBy(OfferBy::ReInvite, offer, events);
    }
    // The offer by re-INVITE or by UPDATE (empty: a request without one).
    int offerBy(OfferBy by, const std::string& offer, std::vector<int>* events) {
        return siptest::whilePolled(*agent, [this, by, offer] { return caller.offerBy(by, offer); }, events);
    }

    AgentRecord r;
    std::unique_ptr<ZEZOZ> agent;
    SipCaller caller;
    std::string firstAnswer;
};

bool contains(const std::vector<int>& events, int event) {
    for (int e : events)
        if (e == event) return true;
    return false;
}

// The first answer as the answer to a re-INVITE should read: its one
// direction line names `direction`, the audio port is 0 when `removed`, the
// origin version is `version`; nothing else differs.
std::string expectedAnswer(const std::string& first, const std::string& direction, bool removed, int version) {
    std::string body = first;
    const std::string sendrecv = "a=sendrecv\r\n";
    const size_t at = body.find(sendrecv);
    if (at != std::string::npos) body.replace(at, sendrecv.size(), "a=" + direction + "\r\n");
    if (removed) {
        const size_t m = body.find("m=audio ") + 8;
        body.replace(m, body.find(' ', m) - m, "0");
    }
    // "o=<user> <session> <version> IN IP4 <address>"
    const size_t o = body.find("o=");
    const size_t session = body.find(' ', o) + 1;
    const size_t versionAt = body.find(' ', session) + 1;
    body.replace(versionAt, body.find(' ', versionAt) - versionAt, std::to_string(version));
    return body;
}

struct HoldCase {
    const char* name;
    Offer offer;
    const char* answered;  // the answer's direction
    bool removed;          // the answer's audio port is 0
    int peerDirection;     // what the peer does, in the negotiated call
    bool moves;            // the negotiated call takes the offer's address and port
};


class AgentOffer : public ::testing::TestWithParam<OfferBy> {};

// Each kind of offer a peer holds a call with or takes it back, each after
// a plain two-way one to the peer's first place, by re-INVITE and by
// UPDATE (whose 200 carries the answer): the answer mirrors the offer, and
// the negotiated call tells what the peer does.
TEST_P(AgentOffer, TheAnswerMirrorsTheOfferAndTheCallTakesWhatThePeerDoes) {
    const OfferBy by = GetParam();
    AgentCall call;
    ASSERT_TRUE(call.start());
    ASSERT_NE(std::string::npos, call.firstAnswer.find("a=sendrecv\r\n")) << call.firstAnswer;
    const int moved = kPeerMediaPort + 100;
    const HoldCase cases[] = {
        {"sendonly", Offer("127.0.0.1", moved, "", "sendonly"), "recvonly", false, SDP_SENDONLY, true},
        {"sendonly for the session", Offer("127.0.0.1", moved, "sendonly", ""), "recvonly", false, SDP_SENDONLY, true},
        {"the media line's direction over the session's", Offer("127.0.0.1", moved, "sendonly", "sendrecv"), "sendrecv",
         false, SDP_SENDRECV, true},
        {"inactive", Offer("127.0.0.1", moved, "", "inactive"), "inactive", false, SDP_INACTIVE, true},
        {"inactive for the session", Offer("127.0.0.1", moved, "inactive", ""), "inactive", false, SDP_INACTIVE, true},
        {"recvonly", Offer("127.0.0.1", moved, "", "recvonly"), "sendonly", false, SDP_RECVONLY, true},
        {"no direction", Offer("127.0.0.1", moved, "", ""), "sendrecv", false, SDP_SENDRECV, true},
        {"the address 0.0.0.0", Offer("0.0.0.0", moved, "", "sendrecv"), "recvonly", false, SDP_SENDONLY, false},
        {"the address 0.0.0.0, sendonly", Offer("0.0.0.0", moved, "", "sendonly"), "recvonly", false, SDP_SENDONLY,
         false},
        {"the address 0.0.0.0, recvonly", Offer("0.0.0.0", moved, "", "recvonly"), "inactive", false, SDP_INACTIVE,
         false},
        {"the audio removed", Offer("127.0.0.1", 0, "", "sendrecv"), "inactive", true, SDP_INACTIVE, false},
    };
    int version = 0;
    bool held = false;
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> events;
        // A plain offer first: the call two-way at the peer's first place.
        ASSERT_EQ(200, call.offerBy(by, SipCaller::g722Offer("127.0.0.1", kPeerMediaPort), &events));
        if (held) ++version;
        EXPECT_EQ(expectedAnswer(call.firstAnswer, "sendrecv", false, version),
                  vexatest::SipBody(call.caller.lastAnswer()))
            << "taken back, the answer is the first SDP again";
        EXPECT_EQ(SDP_SENDRECV, call.agent->negotiatedCall.peerDirection);
        EXPECT_EQ(kPeerMediaPort, call.agent->negotiatedCall.stream[0].port);

        ASSERT_EQ(200, call.offerBy(by, SipCaller::g722Offer(c.offer), &events));
        EXPECT_TRUE(contains(events, EXOSIP_CALL_REINVITE));
        EXPECT_EQ("application/sdp", vexatest::SipHeader(call.caller.lastAnswer(), "Content-Type"));
        held = std::string(c.answered) != "sendrecv" || c.removed;
        if (held) ++version;
        EXPECT_EQ(expectedAnswer(call.firstAnswer, c.answered, c.removed, version),
                  vexatest::SipBody(call.caller.lastAnswer()));
        EXPECT_EQ(c.peerDirection, call.agent->negotiatedCall.peerDirection);
        EXPECT_EQ(c.moves ? moved : kPeerMediaPort, call.agent->negotiatedCall.stream[0].port);
        EXPECT_STREQ("127.0.0.1", call.agent->negotiatedCall.stream[0].address);
    }
}

// An offer that names none of the call's formats (G.729 alone), by
// re-INVITE or by UPDATE, is refused 488 without a body (an answer may name
// only formats the offer has): the call stays where and as it was (held
// here), and the next offer is answered from the SDP the agent gave last.
// One that names G.729 and G.722 is answered with G.722 alone. An UPDATE
// without an offer (a session refresh) has its 200 without a body and
// changes nothing.
TEST_P(AgentOffer, AnOfferWithoutTheCallsFormatIsRefusedAndChangesNothing) {
    const OfferBy by = GetParam();
    AgentCall call;
    ASSERT_TRUE(call.start());
    std::vector<int> events;
    ASSERT_EQ(200, call.offerBy(by, SipCaller::g722Offer(Offer("127.0.0.1", kPeerMediaPort, "", "sendonly")), &events));
    const std::string held = vexatest::SipBody(call.caller.lastAnswer());
    EXPECT_EQ(expectedAnswer(call.firstAnswer, "recvonly", false, 1), held);

    const int elsewhere = kPeerMediaPort + 300;
    for (const char* direction : {"sendrecv", "sendonly"}) {
        SCOPED_TRACE(direction);
        EXPECT_EQ(488, call.offerBy(by, SipCaller::g729Offer(Offer("127.0.0.1", elsewhere, "", direction)), &events));
        EXPECT_TRUE(contains(events, SIP_POLL_REINVITE_NOT_FOLLOWED));
        EXPECT_FALSE(contains(events, EXOSIP_CALL_REINVITE));
        EXPECT_EQ("", vexatest::SipBody(call.caller.lastAnswer()));
        EXPECT_EQ(kPeerMediaPort, call.agent->negotiatedCall.stream[0].port);
        EXPECT_EQ(SDP_SENDONLY, call.agent->negotiatedCall.peerDirection);
    }

    Offer both("127.0.0.1", kPeerMediaPort, "", "sendonly");
    both.formats = "18 9";
    both.formatLines = "a=rtpmap:18 G729/8000\r\na=rtpmap:9 G722/8000\r\n";
    ASSERT_EQ(200, call.offerBy(by, SipCaller::g722Offer(both), &events));
    EXPECT_EQ(held, vexatest::SipBody(call.caller.lastAnswer())) << "G.722 alone, as before";

    if (by == OfferBy::Update) {
        ASSERT_EQ(200, call.offerBy(by, "", &events));
        EXPECT_EQ("", vexatest::SipBody(call.caller.lastAnswer()));
        EXPECT_TRUE(contains(events, EXOSIP_CALL_MESSAGE_NEW));
        EXPECT_FALSE(contains(events, EXOSIP_CALL_REINVITE));
        EXPECT_EQ(SDP_SENDONLY, call.agent->negotiatedCall.peerDirection);
    }

    ASSERT_EQ(200, call.offerBy(by, SipCaller::g722Offer("127.0.0.1", kPeerMediaPort), &events));
    EXPECT_EQ(expectedAnswer(call.firstAnswer, "sendrecv", false, 2), vexatest::SipBody(call.caller.lastAnswer()));
    EXPECT_EQ(SDP_SENDRECV, call.agent->negotiatedCall.peerDirection);
}

// A station that answers in its own format answers an offer within the
// call as it answers a first INVITE: in its own format, whatever the offer
// names, G.729 alone included.
TEST_P(AgentOffer, AStationInItsOwnFormatAnswersEveryOfferInIt) {
    const OfferBy by = GetParam();
    AgentCall call(true);
    ASSERT_TRUE(call.start());
    std::vector<int> events;
    ASSERT_EQ(200, call.offerBy(by, SipCaller::g729Offer(Offer("127.0.0.1", kPeerMediaPort, "", "sendrecv")), &events));
    EXPECT_TRUE(contains(events, EXOSIP_CALL_REINVITE));
    EXPECT_EQ(expectedAnswer(call.firstAnswer, "sendrecv", false, 0), vexatest::SipBody(call.caller.lastAnswer()));
}

INSTANTIATE_TEST_SUITE_P(By, AgentOffer, ::testing::ValuesIn(vexatest::kEveryOfferBy),
                         [](const ::testing::TestParamInfo<OfferBy>& i) { return vexatest::offerByName(i.param); });

// Offers that name an address the call's socket cannot reach (IPv6 in a
// call over IPv4, a host name) are taken as the call's first INVITE was:
// 200 with the direction that mirrors the offer's, the peer's direction
// taken, the call's place left where it was (its media follow the peer's
// own datagrams); "::" holds the call as 0.0.0.0 does. Only offers the call
// cannot take at all (no audio, no SDP that parses) get 488 during a hold:
// the answer says nothing, the call stays where and as it was, and the next
// offer is answered from the SDP the agent gave last.
TEST(AgentHold, AnOfferOfAnAddressTheCallCannotReachIsTakenAndOnlyOneWithoutAudioIsRefused) {
    AgentCall call;
    ASSERT_TRUE(call.start());
    std::vector<int> events;
    const int elsewhere = kPeerMediaPort + 200;
    struct Unreachable {
        Offer offer;
        const char* answered;
        int peerDirection;
    };
    const Unreachable unreachable[] = {
        {Offer("::1", elsewhere, "", "sendrecv"), "sendrecv", SDP_SENDRECV},
        {Offer("2001:db8::7", elsewhere, "", "sendonly"), "recvonly", SDP_SENDONLY},
        {Offer("peer.example.invalid", elsewhere, "", "inactive"), "inactive", SDP_INACTIVE},
        {Offer("::", elsewhere, "", "sendrecv"), "recvonly", SDP_SENDONLY},
        {Offer("2001:db8::7", elsewhere, "", "sendrecv"), "sendrecv", SDP_SENDRECV},
    };
    int version = 0;
    std::string lastDirection = "sendrecv";
    for (const Unreachable& u : unreachable) {
        SCOPED_TRACE(u.offer.ip + " " + u.offer.mediaDirection);
        ASSERT_EQ(200, call.reinvite(SipCaller::g722Offer(u.offer), &events));
        EXPECT_TRUE(contains(events, EXOSIP_CALL_REINVITE));
        EXPECT_FALSE(contains(events, SIP_POLL_REINVITE_NOT_FOLLOWED));
        if (u.answered != lastDirection) ++version;
        lastDirection = u.answered;
        EXPECT_EQ(expectedAnswer(call.firstAnswer, u.answered, false, version),
                  vexatest::SipBody(call.caller.lastAnswer()));
        EXPECT_EQ(u.peerDirection, call.agent->negotiatedCall.peerDirection);
        EXPECT_EQ(kPeerMediaPort, call.agent->negotiatedCall.stream[0].port);
        EXPECT_STREQ("127.0.0.1", call.agent->negotiatedCall.stream[0].address);
        EXPECT_STREQ("127.0.0.1", call.agent->remoteAddress);
    }

    ASSERT_EQ(200, call.reinvite(SipCaller::g722Offer(Offer("127.0.0.1", kPeerMediaPort, "", "sendonly")), &events));
    const std::string held = vexatest::SipBody(call.caller.lastAnswer());
    EXPECT_EQ(expectedAnswer(call.firstAnswer, "recvonly", false, ++version), held);

    const std::string videoOnly =
        "v=0\r\no=peer 1 9 IN IP4 127.0.0.1\r\ns=peer\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=video 40200 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n";
    const std::string offers[] = {
        videoOnly,
        "not an SDP body\r\n",
    };
    for (const std::string& offer : offers) {
        SCOPED_TRACE(offer);
        EXPECT_EQ(488, call.reinvite(offer, &events));
        EXPECT_TRUE(contains(events, SIP_POLL_REINVITE_NOT_FOLLOWED));
        EXPECT_FALSE(contains(events, EXOSIP_CALL_REINVITE));
        EXPECT_EQ("", vexatest::SipBody(call.caller.lastAnswer()));
        EXPECT_EQ(kPeerMediaPort, call.agent->negotiatedCall.stream[0].port);
        EXPECT_STREQ("127.0.0.1", call.agent->negotiatedCall.stream[0].address);
        EXPECT_STREQ("127.0.0.1", call.agent->remoteAddress);
        EXPECT_EQ(SDP_SENDONLY, call.agent->negotiatedCall.peerDirection);
    }

    // Still on hold: the same answer, the same version.
    ASSERT_EQ(200, call.reinvite(SipCaller::g722Offer(Offer("127.0.0.1", kPeerMediaPort, "", "sendonly")), &events));
    EXPECT_EQ(held, vexatest::SipBody(call.caller.lastAnswer()));
    // A re-INVITE without an offer gets the SDP the agent gave last.
    ASSERT_EQ(200, call.reinvite("", &events));
    EXPECT_EQ(held, vexatest::SipBody(call.caller.lastAnswer()));
    EXPECT_EQ(SDP_SENDONLY, call.agent->negotiatedCall.peerDirection);
    ASSERT_EQ(200, call.reinvite(SipCaller::g722Offer("127.0.0.1", kPeerMediaPort), &events));
    EXPECT_EQ(expectedAnswer(call.firstAnswer, "sendrecv", false, ++version),
              vexatest::SipBody(call.caller.lastAnswer()));
    EXPECT_EQ(SDP_SENDRECV, call.agent->negotiatedCall.peerDirection);
}

// A softphone on a dual-stack host offers its IPv6 address for its media
// while it signals over IPv4, in its first INVITE and in the re-INVITEs
// that hold the call and take it back: each is answered 200, the hold
// recvonly (or inactive) and the resume sendrecv, and the negotiated call
// keeps the place the first INVITE named.
TEST(AgentHold, ADualStackPeerHoldsAndResumesWithItsIPv6Address) {
    const std::string v6 = "2001:db8::7";
    AgentCall call;
    ASSERT_TRUE(call.start(v6));
    EXPECT_STREQ(v6.c_str(), call.agent->negotiatedCall.stream[0].address);
    struct Step {
        const char* media;
        const char* answered;
        int peerDirection;
    };
    const Step steps[] = {
        {"sendonly", "recvonly", SDP_SENDONLY}, {"sendrecv", "sendrecv", SDP_SENDRECV},
        {"inactive", "inactive", SDP_INACTIVE}, {"sendrecv", "sendrecv", SDP_SENDRECV},
    };
    int version = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.media);
        std::vector<int> events;
        ASSERT_EQ(200, call.reinvite(SipCaller::g722Offer(Offer(v6, kPeerMediaPort, "", step.media)), &events));
        EXPECT_TRUE(contains(events, EXOSIP_CALL_REINVITE));
        ++version;
        EXPECT_EQ(expectedAnswer(call.firstAnswer, step.answered, false, version),
                  vexatest::SipBody(call.caller.lastAnswer()));
        EXPECT_EQ(step.peerDirection, call.agent->negotiatedCall.peerDirection);
        EXPECT_STREQ(v6.c_str(), call.agent->negotiatedCall.stream[0].address);
        EXPECT_EQ(kPeerMediaPort, call.agent->negotiatedCall.stream[0].port);
    }
}

}  // namespace
