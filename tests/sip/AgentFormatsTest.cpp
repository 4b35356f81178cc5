// The formats a call sends and receives as the agent decides them, from a
// peer of the test's own against the agent's poll: a station that answers
// in the caller's format takes the format of each offer within the call as
// a first INVITE would (the format on air while the offer names it, else
// the offer's first usable one, Opus under whatever number the offer gives
// it), answers naming that one format with its SDP origin kept, and moves
// what it sends and receives to it, with the send path held around the
// change; an offer without a usable format is refused 488 and changes
// nothing. A placed call receives every usable format of the peer's answer
// that its offer named and sends the answer's first; a station in its own
// format sends the first format its answer names when that answer no
// longer names the one on air. Each case is judged by the answer on the
// wire (its audio formats, direction and origin) and by the agent's state
// (what it sends, the record's codec, the payload types it receives).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AgentPoll.h"
#include "AgentRecord.h"
#include "CodecId.h"
#include "SendPathHold.h"
#include "SipCaller.h"
#include "SipMessageText.h"
#include "UdpPeer.h"

using siptest::AgentRecord;
using vexatest::SipCaller;
using Offer = vexatest::SipCaller::Offer;
using OfferBy = vexatest::SipCaller::OfferBy;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPeerMediaPort = 40000;
// How long the test's send path takes to release: an answer that went out
// before the release would be in long before the release is over.
constexpr int kReleaseMs = 150;

// The rtpmap line a peer writes for a format of these tests: the static
// ones by their number, every dynamic one Opus.
std::string rtpmapOf(int payloadType) {
    const std::string pt = std::to_string(payloadType);
    switch (payloadType) {
        case 0: return "a=rtpmap:0 PCMU/8000\r\n";
        case 8: return "a=rtpmap:8 PCMA/8000\r\n";
        case 9: return "a=rtpmap:9 G722/8000\r\n";
        case 18: return "a=rtpmap:18 G729/8000\r\na=fmtp:18 annexb=no\r\n";
        default: return "a=rtpmap:" + pt + " opus/48000/2\r\n";
    }
}

// A peer's SDP naming the formats ("9 8 0") with their rtpmap lines.
std::string sdpOf(const std::string& formats, const std::string& direction = "sendrecv", int version = 1) {
    Offer offer("127.0.0.1", kPeerMediaPort, "", direction);
    offer.version = version;
    offer.formats = formats;
    offer.formatLines.clear();
    std::istringstream types(formats);
    for (int pt = 0; types >> pt;) offer.formatLines += rtpmapOf(pt);
    return SipCaller::g722Offer(offer);
}

// The fields of an SDP origin line.
struct Origin {
    std::string user, session;
    long version = -1;
};

Origin originOf(const std::string& sdp) {
    Origin o;
    const size_t at = sdp.find("o=");
    if (at == std::string::npos) return o;
    std::istringstream fields(sdp.substr(at + 2, sdp.find('\r', at) - at - 2));
    fields >> o.user >> o.session >> o.version;
    return o;
}

// The session lines of an SDP (up to its media), its origin version left out.
std::string sessionLines(const std::string& sdp) {
    std::string head = sdp.substr(0, sdp.find("m="));
    const Origin o = originOf(head);
    const std::string version = " " + o.session + " " + std::to_string(o.version) + " ";
    const size_t at = head.find(version);
    if (at != std::string::npos) head.replace(at, version.size(), " " + o.session + " _ ");
    return head;
}

// The payload types a call takes datagrams of, as the receive path asks.
std::vector<int> receivedTypes(const ZEZOZ& agent) {
    std::vector<int> types;
    for (int pt = 0; pt < RTP_PAYLOAD_TYPES; ++pt)
        if (agent.receivedFormats.takes(pt)) types.push_back(pt);
    return types;
}

// What a call takes right after an answer within it: the formats the
// answer names, and those it took before that the answer leaves out (the
// peer sends in them until the answer reaches it) until a datagram of the
// answer's formats comes; from then on the answer's alone.
void expectReceivesAfterAnswer(ZEZOZ& agent, const std::vector<int>& named, const std::vector<int>& before) {
    std::vector<int> untilArrival = named;
    for (int type : before)
        if (std::find(named.begin(), named.end(), type) == named.end()) untilArrival.push_back(type);
    std::sort(untilArrival.begin(), untilArrival.end());
    EXPECT_EQ(untilArrival, receivedTypes(agent)) << "until a datagram of the answer's formats comes";
    agent.receivedFormats.arrived(named.front());
    std::vector<int> answered = named;
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, receivedTypes(agent)) << "once one came";
}

// What the send path works with: the payload label and the record's codec.
struct SendState {
    int payloadType = -1;
    std::string encoding;
    int codec = -1;
    bool operator==(const SendState& o) const {
        return payloadType == o.payloadType && encoding == o.encoding && codec == o.codec;
    }
};

std::ostream& operator<<(std::ostream& os, const SendState& s) {
    return os << s.payloadType << "/" << s.encoding << " codec " << s.codec;
}

SendState sendStateOf(const ZEZOZ& agent, const initlive& record) {
    return {agent.sendMedia.payloadType, agent.sendMedia.encodingName, record.codec};
}

// A send path of the test's own: each hold and release with what the
// send path would find at that moment. A release takes kReleaseMs, and
// releasedAt is when the last one was over.
class WatchedSendPath final : public SendPathHold {
public:
    struct Call {
        bool hold;
        SendState state;
    };
    void watch(const ZEZOZ* agent, const initlive* record) {
        agent_ = agent;
        record_ = record;
    }
    void hold() override { calls.push_back({true, sendStateOf(*agent_, *record_)}); }
    void release() override {
        calls.push_back({false, sendStateOf(*agent_, *record_)});
        std::this_thread::sleep_for(std::chrono::milliseconds(kReleaseMs));
        releasedAt = Clock::now();
    }

    std::vector<Call> calls;
    Clock::time_point releasedAt{};

private:
    const ZEZOZ* agent_ = nullptr;
    const initlive* record_ = nullptr;
};

// The send path's calls since `from`: none when the format stays, else
// one hold that finds the call as it was and one release that finds it
// as it is now.
void expectHeldAround(const WatchedSendPath& path, size_t from, bool changes, const SendState& before,
                      const SendState& after) {
    const std::vector<WatchedSendPath::Call> calls(path.calls.begin() + static_cast<long>(from), path.calls.end());
    if (!changes) {
        EXPECT_TRUE(calls.empty()) << calls.size() << " calls of the send path for a format that stays";
        return;
    }
    ASSERT_EQ(2u, calls.size()) << "one hold and one release for a change of format";
    EXPECT_TRUE(calls[0].hold);
    EXPECT_EQ(before, calls[0].state) << "changed before the hold";
    EXPECT_FALSE(calls[1].hold);
    EXPECT_EQ(after, calls[1].state) << "not yet changed at the release";
}

// The answer on the wire went out after the send path was released.
void expectAnsweredAfterRelease(const WatchedSendPath& path, Clock::time_point answeredAt) {
    const double ms = std::chrono::duration<double, std::milli>(answeredAt - path.releasedAt).count();
    std::printf("the answer came %.1f ms after the release was over\n", ms);
    EXPECT_GT(ms, 0.0) << "the answer went out before the release";
}

// The agent without account, answering calls in the caller's format:
// codec `codec` at `rate`, its send path the test's.
struct CalledStation {
    CalledStation(int codec, int rate) {
        r.server = "studio@127.0.0.1";
        r.rec.codec = codec;
        r.rec.networkRate = rate;
        r.rec.blockFrames = rate / 50;  // 20 ms
        agent = r.makeAgent();
        agent->setOption(OPTION_ANSWER_FORMAT, SIP_CODEC_MODE_FOLLOW);
        path.watch(agent.get(), &r.rec);
        agent->sendPath = &path;
    }
    // Calls the agent with the offer; it takes the call as the controller
    // does. The status of the INVITE's answer (0 when the call did not get
    // as far as the ACK).
    int call(const std::string& offer) {
        if (agent->Register() != 0) return 0;
        const int port = siptest::agentPort(*agent);
        std::future<int> called =
            std::async(std::launch::async, [this, offer, port] { return caller.call("127.0.0.1", port, offer); });
        if (siptest::pollUntil(*agent, EXOSIP_CALL_INVITE) == -1) return 0;
        if (agent->TakeCall()->stream[0].port != kPeerMediaPort) return 0;
        const int status = called.get();
        return siptest::pollUntil(*agent, EXOSIP_CALL_ACK) != -1 ? status : 0;
    }
    // The offer by re-INVITE or UPDATE while the agent is polled; the
    // answer's status, the poll's events meanwhile in *events.
    int offerBy(OfferBy by, const std::string& offer, std::vector<int>* events) {
        return siptest::whilePolled(*agent, [this, by, offer] { return caller.offerBy(by, offer); }, events);
    }

    AgentRecord r;
    WatchedSendPath path;
    std::unique_ptr<ZEZOZ> agent;
    SipCaller caller;
};

bool contains(const std::vector<int>& events, int event) {
    for (int e : events)
        if (e == event) return true;
    return false;
}

// One offer to a station in the caller's format and what comes of it.
struct Step {
    const char* offered;    // the formats of the offer's media line
    const char* direction;  // the offer's direction
    int status;             // the answer's status
    // The call after it: the one format the answer names and its rtpmap
    // line, the answer's direction and origin version, what is sent.
    int answered;
    const char* rtpmap;
    const char* answerDirection;
    long version;
    const char* sends;
    int codec;
    bool changes;  // the format changes (the send path is held for it)
};

// A call answered in the caller's format, then offers within it.
struct FormatScene {
    const char* name;
    int codec;  // the station's
    int rate;
    std::vector<Step> steps;  // the first is the call's INVITE
};

const char* const kG722 = "a=rtpmap:9 G722/8000";
const char* const kPcma = "a=rtpmap:8 PCMA/8000";
const char* const kPcmu = "a=rtpmap:0 PCMU/8000";

const FormatScene kScenes[] = {
    {"G722",
     CODEC_G722,
     16000,
     {
         // The caller's first format.
         {"9 8 0", "sendrecv", 200, 9, kG722, "sendrecv", 0, "G722", CODEC_G722, false},
         // A re-offer without G.722: its first format, PCMA.
         {"8 0", "sendrecv", 200, 8, kPcma, "sendrecv", 1, "PCMA", CODEC_G711_A, true},
         // The same offer again: the call stays, the answer too.
         {"8 0", "sendrecv", 200, 8, kPcma, "sendrecv", 1, "PCMA", CODEC_G711_A, false},
         // G.729 alone: refused, nothing changes.
         {"18", "sendrecv", 488, 8, kPcma, "sendrecv", 1, "PCMA", CODEC_G711_A, false},
         // Without PCMA: back to G.722, the version on from the last answer.
         {"9 0", "sendrecv", 200, 9, kG722, "sendrecv", 2, "G722", CODEC_G722, true},
         {"0 8", "sendrecv", 200, 0, kPcmu, "sendrecv", 3, "PCMU", CODEC_G711_U, true},
         // PCMU on air is kept while the offer names it, first or not.
         {"9 0", "sendrecv", 200, 0, kPcmu, "sendrecv", 3, "PCMU", CODEC_G711_U, false},
         {"8 0", "sendrecv", 200, 0, kPcmu, "sendrecv", 3, "PCMU", CODEC_G711_U, false},
         {"9", "sendrecv", 200, 9, kG722, "sendrecv", 4, "G722", CODEC_G722, true},
         // A hold that also changes the format, then taking the call back
         // in it: only the direction changes.
         {"8", "sendonly", 200, 8, kPcma, "recvonly", 5, "PCMA", CODEC_G711_A, true},
         {"0 8", "sendrecv", 200, 8, kPcma, "sendrecv", 6, "PCMA", CODEC_G711_A, false},
     }},
    {"Opus",
     CODEC_OPUS_AUDIO,
     48000,
     {
         {"111", "sendrecv", 200, 111, "a=rtpmap:111 OPUS/48000/2", "sendrecv", 0, "OPUS", CODEC_OPUS_AUDIO, false},
         // Opus under another number: Opus still, under the new one.
         {"96", "sendrecv", 200, 96, "a=rtpmap:96 OPUS/48000/2", "sendrecv", 1, "OPUS", CODEC_OPUS_AUDIO, true},
         // Opus on air is kept (under the offer's number) over a first PCMU.
         {"0 97", "sendrecv", 200, 97, "a=rtpmap:97 OPUS/48000/2", "sendrecv", 2, "OPUS", CODEC_OPUS_AUDIO, true},
         {"0 97", "sendrecv", 200, 97, "a=rtpmap:97 OPUS/48000/2", "sendrecv", 2, "OPUS", CODEC_OPUS_AUDIO, false},
     }},
};

struct SceneBy {
    const FormatScene* scene;
    OfferBy by;
};

void PrintTo(const SceneBy& s, std::ostream* os) { *os << s.scene->name << " by " << vexatest::offerByName(s.by); }

class AgentFormats : public ::testing::TestWithParam<SceneBy> {};

// A station in the caller's format, called with one offer and then
// offered formats within the call, step by step, by re-INVITE or by
// UPDATE: each answer names the one format the call takes (the one on
// air while the offer names it, else the offer's first usable one) with
// the SDP origin of the first answer, its version one higher for every
// answer that differs from the last; the call sends that format with the
// record's codec set for it, and receives it alone once a datagram of it
// came (the format it replaced until then). A change of format
// holds the send path once around it (the label and the codec change
// between the hold and the release, and the answer leaves after the
// release); an offer that keeps the format does not hold it. An offer
// without a usable format is refused 488 and changes nothing.
TEST_P(AgentFormats, EachOfferIsAnsweredInTheFormatTheCallTakesAndTheCallMovesToIt) {
    const FormatScene& scene = *GetParam().scene;
    CalledStation station(scene.codec, scene.rate);
    std::string first;
    for (size_t i = 0; i < scene.steps.size(); ++i) {
        const Step& s = scene.steps[i];
        SCOPED_TRACE(std::string("offer ") + s.offered + " " + s.direction);
        const SendState before = sendStateOf(*station.agent, station.r.rec);
        const std::vector<int> receivedBefore = receivedTypes(*station.agent);
        const size_t calls = station.path.calls.size();
        const std::string offer = sdpOf(s.offered, s.direction, static_cast<int>(i) + 1);
        std::vector<int> events;
        if (i == 0) {
            ASSERT_EQ(s.status, station.call(offer));
        } else {
            ASSERT_EQ(s.status, station.offerBy(GetParam().by, offer, &events));
        }
        const std::string answer = vexatest::SipBody(station.caller.lastAnswer());
        if (i == 0) first = answer;
        if (s.status == 200) {
            EXPECT_TRUE(i == 0 || contains(events, EXOSIP_CALL_REINVITE));
            const vexatest::SdpAudio audio = vexatest::SipSdpAudio(station.caller.lastAnswer());
            EXPECT_EQ(std::to_string(s.answered), audio.formats) << answer;
            EXPECT_NE(std::string::npos, answer.find(std::string(s.rtpmap) + "\r\n")) << answer;
            EXPECT_EQ(s.answerDirection, audio.direction) << answer;
            const Origin o = originOf(answer), o0 = originOf(first);
            EXPECT_EQ(o0.user, o.user) << answer;
            EXPECT_EQ(o0.session, o.session) << answer;
            EXPECT_EQ(s.version, o.version) << answer;
            EXPECT_EQ(sessionLines(first), sessionLines(answer));
        } else {
            EXPECT_TRUE(contains(events, SIP_POLL_REINVITE_NOT_FOLLOWED));
            EXPECT_FALSE(contains(events, EXOSIP_CALL_REINVITE));
            EXPECT_EQ("", answer);
        }
        const SendState after = sendStateOf(*station.agent, station.r.rec);
        EXPECT_EQ((SendState{s.answered, s.sends, s.codec}), after);
        if (s.status == 200)
            expectReceivesAfterAnswer(*station.agent, {s.answered}, receivedBefore);
        else
            EXPECT_EQ(receivedBefore, receivedTypes(*station.agent)) << "a refused offer changes nothing";
        expectHeldAround(station.path, calls, s.changes, before, after);
        if (s.changes) expectAnsweredAfterRelease(station.path, station.caller.answeredAt());
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, AgentFormats,
                         ::testing::Values(SceneBy{&kScenes[0], OfferBy::ReInvite}, SceneBy{&kScenes[0], OfferBy::Update},
                                           SceneBy{&kScenes[1], OfferBy::ReInvite}, SceneBy{&kScenes[1], OfferBy::Update}),
                         [](const ::testing::TestParamInfo<SceneBy>& i) {
                             return std::string(i.param.scene->name) + vexatest::offerByName(i.param.by);
                         });

// The far end of a call the agent places, made of one UDP socket: it
// answers the agent's INVITE with an SDP the test writes, and sends offers
// within the call by re-INVITE or UPDATE as a telephone does.
class Callee {
public:
    int port() const { return socket_.port(); }

    // The agent's next request of that method within ms (other messages
    // are passed over); empty when none came.
    std::string nextRequest(const std::string& method, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            const std::string m = receive(end);
            if (vexatest::SipStartLine(m).rfind(method + " ", 0) == 0) return m;
        }
        return {};
    }
    // Answers the agent's INVITE 200 with the body; the dialog is set up
    // from the two.
    void answer(const std::string& invite, const std::string& sdp) {
        invite_ = invite;
        const std::string contact = vexatest::SipHeader(invite, "Contact");
        target_ = contact.substr(contact.find('<') + 1, contact.find('>') - contact.find('<') - 1);
        send("SIP/2.0 200 OK\r\nVia: " + vexatest::SipHeader(invite, "Via") + "\r\nFrom: " +
             vexatest::SipHeader(invite, "From") + "\r\nTo: " + vexatest::SipHeader(invite, "To") + ";tag=" + kTag +
             "\r\nCall-ID: " + vexatest::SipHeader(invite, "Call-ID") + "\r\nCSeq: " +
             vexatest::SipHeader(invite, "CSeq") + "\r\n" + contactLine() + withBody(sdp));
    }
    // An offer within the call, sent again until an answer comes; the
    // final answer (empty when none came). A 2xx to a re-INVITE is
    // acknowledged.
    std::string offer(OfferBy by, const std::string& sdp, int ms = 10000) {
        const std::string method = by == OfferBy::ReInvite ? "INVITE" : "UPDATE";
        const int cseq = ++cseq_;
        const std::string request = method + " " + target_ + " SIP/2.0\r\n" + via() + dialogHeaders() +
                                    "CSeq: " + std::to_string(cseq) + " " + method + "\r\n" + contactLine() +
                                    "Max-Forwards: 70\r\n" + withBody(sdp);
        const std::string cseqHeader = std::to_string(cseq) + " " + method;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        auto again = Clock::now();
        while (Clock::now() < end) {
            if (Clock::now() >= again) {
                send(request);
                again = Clock::now() + std::chrono::milliseconds(500);
            }
            const std::string m = receive(std::min(end, again));
            const int status = vexatest::SipStatusCode(m);
            if (status < 200 || vexatest::SipHeader(m, "CSeq") != cseqHeader) {
                if (status >= 100) again = end;  // taken: no need to send it again
                continue;
            }
            answeredAt = Clock::now();
            if (by == OfferBy::ReInvite && status < 300)
                send("ACK " + target_ + " SIP/2.0\r\n" + via() + dialogHeaders() + "CSeq: " + std::to_string(cseq) +
                     " ACK\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
            return m;
        }
        return {};
    }

    Clock::time_point answeredAt{};

private:
    static constexpr const char* kTag = "callee7";

    std::string receive(Clock::time_point end) {
        const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        int from = 0;
        const std::vector<uint8_t> data = socket_.receive(static_cast<int>(std::max(0L, ms)), &from);
        if (!data.empty()) agentPort_ = from;
        return std::string(data.begin(), data.end());
    }
    void send(const std::string& text) const { socket_.sendTo(agentPort_, {text.begin(), text.end()}); }
    std::string via() {
        return "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(port()) + ";branch=z9hG4bKcallee" +
               std::to_string(++branches_) + ";rport\r\n";
    }
    // From and To of requests within the call, which the callee sends.
    std::string dialogHeaders() const {
        return "From: " + vexatest::SipHeader(invite_, "To") + ";tag=" + kTag +
               "\r\nTo: " + vexatest::SipHeader(invite_, "From") +
               "\r\nCall-ID: " + vexatest::SipHeader(invite_, "Call-ID") + "\r\n";
    }
    std::string contactLine() const { return "Contact: <sip:phone@127.0.0.1:" + std::to_string(port()) + ">\r\n"; }
    static std::string withBody(const std::string& sdp) {
        return "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    }

    vexatest::UdpPeer socket_;
    int agentPort_ = 0;
    std::string invite_;
    std::string target_;
    int cseq_ = 0;
    int branches_ = 0;
};

// A G.722 station that calls the callee, answering offers within the call
// in the caller's format or (ownFormat) in its own; its send path the
// test's.
struct PlacingStation {
    explicit PlacingStation(bool ownFormat) {
        r.server = "studio@127.0.0.1:" + std::to_string(callee.port());
        r.rec.codec = CODEC_G722;
        r.rec.networkRate = 16000;
        agent = r.makeAgent();
        agent->setOption(OPTION_ANSWER_FORMAT, ownFormat ? SIP_CODEC_MODE_OWN_FORMAT : SIP_CODEC_MODE_FOLLOW);
        path.watch(agent.get(), &r.rec);
        agent->sendPath = &path;
    }
    // Places the call, which the callee answers with the SDP; the agent's
    // offer in *ours. False when the call did not get as far as the ACK.
    bool place(const std::string& answer, std::string* ours) {
        if (agent->Connect() != 0) return false;
        const std::string invite = callee.nextRequest("INVITE", 10000);
        if (invite.empty()) return false;
        *ours = vexatest::SipBody(invite);
        callee.answer(invite, answer);
        if (siptest::pollUntil(*agent, EXOSIP_CALL_ANSWERED) == -1) return false;
        return !callee.nextRequest("ACK", 10000).empty();
    }
    // The callee's offer within the call while the agent is polled; its
    // final answer.
    std::string offerBy(OfferBy by, const std::string& offer) {
        return siptest::whilePolled(*agent, [this, by, offer] { return callee.offer(by, offer); });
    }

    Callee callee;
    AgentRecord r;
    WatchedSendPath path;
    std::unique_ptr<ZEZOZ> agent;
};

struct AnsweredCase {
    const char* answered;  // the formats of the callee's answer
    int sends;             // what the call sends: the answer's first usable format
    const char* encoding;
    int codec;
    std::vector<int> receives;
};

// The G.722 station's offer of G.722, PCMA and PCMU answered by the
// callee: the call sends the answer's first usable format (with the
// record's codec set for it) and receives every usable format of the
// answer, none that the answer left out, and none the agent cannot take
// (G.729).
TEST(AgentPlacedCall, TheCallReceivesEveryUsableFormatOfTheAnswerAndSendsItsFirst) {
    const AnsweredCase cases[] = {
        {"0 8", 0, "PCMU", CODEC_G711_U, {0, 8}},
        {"18 8", 8, "PCMA", CODEC_G711_A, {8}},
        {"9", 9, "G722", CODEC_G722, {9}},
    };
    for (const AnsweredCase& c : cases) {
        SCOPED_TRACE(std::string("answered ") + c.answered);
        PlacingStation station(false);
        std::string ours;
        ASSERT_TRUE(station.place(sdpOf(c.answered), &ours));
        EXPECT_EQ("9 8 0", vexatest::SipSdpAudio("\r\n\r\n" + ours).formats) << ours;
        EXPECT_EQ((SendState{c.sends, c.encoding, c.codec}), sendStateOf(*station.agent, station.r.rec));
        EXPECT_EQ(c.receives, receivedTypes(*station.agent));
    }
}

class AgentOwnFormat : public ::testing::TestWithParam<OfferBy> {};

// A G.722 station in its own format that placed a call the callee
// answered with PCMA alone (so the call runs in PCMA), re-offered PCMU
// alone by re-INVITE or by UPDATE: the answer names PCMU, and the call
// sends PCMU from then on (the send path held once around the change, the
// answer after the release) and receives PCMU (and PCMA until PCMU
// comes). Offered PCMA and PCMU
// next, the station answers both (its own order) and PCMU, still named,
// stays on air without a hold.
TEST_P(AgentOwnFormat, TheCallSendsTheFirstFormatItsAnswerNamesWhenTheFormatOnAirIsLeftOut) {
    PlacingStation station(true);
    std::string ours;
    ASSERT_TRUE(station.place(sdpOf("8"), &ours));
    EXPECT_EQ((SendState{8, "PCMA", CODEC_G711_A}), sendStateOf(*station.agent, station.r.rec));
    const Origin offered = originOf(ours);

    const SendState before = sendStateOf(*station.agent, station.r.rec);
    std::string answer = station.offerBy(GetParam(), sdpOf("0", "sendrecv", 2));
    ASSERT_EQ(200, vexatest::SipStatusCode(answer)) << answer;
    EXPECT_EQ("0", vexatest::SipSdpAudio(answer).formats) << answer;
    EXPECT_EQ("sendrecv", vexatest::SipSdpAudio(answer).direction) << answer;
    const Origin o = originOf(vexatest::SipBody(answer));
    EXPECT_EQ(offered.session, o.session) << answer;
    EXPECT_EQ(offered.version + 1, o.version) << answer;
    const SendState after = sendStateOf(*station.agent, station.r.rec);
    EXPECT_EQ((SendState{0, "PCMU", CODEC_G711_U}), after);
    expectReceivesAfterAnswer(*station.agent, {0}, {8});
    expectHeldAround(station.path, 0, true, before, after);
    expectAnsweredAfterRelease(station.path, station.callee.answeredAt);

    const size_t calls = station.path.calls.size();
    answer = station.offerBy(GetParam(), sdpOf("8 0", "sendrecv", 3));
    ASSERT_EQ(200, vexatest::SipStatusCode(answer)) << answer;
    EXPECT_EQ("8 0", vexatest::SipSdpAudio(answer).formats) << answer;
    EXPECT_EQ(after, sendStateOf(*station.agent, station.r.rec));
    expectReceivesAfterAnswer(*station.agent, {8, 0}, {0});
    expectHeldAround(station.path, calls, false, after, after);
}

INSTANTIATE_TEST_SUITE_P(By, AgentOwnFormat, ::testing::ValuesIn(vexatest::kEveryOfferBy),
                         [](const ::testing::TestParamInfo<OfferBy>& i) { return vexatest::offerByName(i.param); });

}  // namespace
