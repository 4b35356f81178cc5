// Our call refused with a final error answer (603 declined, 488 codec
// refused) by a callee that is a plain UDP socket and behaves as a strict
// softphone does: it answers an ACK without Max-Forwards with 400 and
// sends its final answer again until it is acknowledged properly. Every ACK
// we send carries Max-Forwards (RFC 3261 8.1.1), each repeat of the answer
// is acknowledged again while the INVITE's transaction lasts (RFC 3261
// 17.1.1.2), and the application hears of the refusal once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "RawSipPeer.h"
#include "SipTestAgent.h"

using namespace siptest;

namespace {

constexpr int kRepeats = 4;
// A repeat is acknowledged at once; this leaves room for a loaded machine.
constexpr int kAckWithinMs = 3000;
// How long after an ACK a second one for the same answer would show.
constexpr int kAfterAckMs = 300;

bool isAck(const std::string& m) { return m.compare(0, 4, "ACK ") == 0; }

// The callee's side: the ACKs that came from now until the first one (or
// the time ran out) and a moment after it. An ACK without Max-Forwards is
// answered 400, as a strict softphone answers it.
std::vector<std::string> nextAcks(RawSipPeer& callee, int agentPort) {
    std::vector<std::string> acks;
    const auto take = [&](const std::vector<std::string>& messages) {
        for (const std::string& m : messages) {
            if (!isAck(m)) continue;
            acks.push_back(m);
            if (headerValue(m, "Max-Forwards").empty()) callee.send(rawAnswer(m, 400, "callee1", 0), agentPort);
        }
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAckWithinMs);
    while (acks.empty() && std::chrono::steady_clock::now() < end) take(callee.collect(50));
    take(callee.collect(kAfterAckMs));
    return acks;
}

struct RefusalCase {
    int status;
    int event;  // what the application hears
};

}  // namespace

TEST(SipCall, EachRepeatOfAFinalErrorAnswerIsAcknowledgedWithMaxForwards) {
    const RefusalCase cases[] = {
        {603, EXOSIP_CALL_GLOBALFAILURE},
        {488, EXOSIP_CALL_REQUESTFAILURE},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.status);
        SipTestAgent a;
        ASSERT_TRUE(a.ok());
        RawSipPeer callee;
        ASSERT_GT(startCall(a, "sip:callee@127.0.0.1:" + std::to_string(callee.port())), 0);
        const std::string invite = callee.waitFor("INVITE ", "INVITE");
        ASSERT_FALSE(invite.empty());
        EXPECT_EQ("70", headerValue(invite, "Max-Forwards"));

        const std::string refusal = rawAnswer(invite, c.status, "callee1", callee.port());
        const std::string cseq = headerValue(invite, "CSeq");
        int acks = 0;
        for (int sent = 0; sent <= kRepeats; ++sent) {
            SCOPED_TRACE("answer " + std::to_string(sent + 1));
            ASSERT_TRUE(callee.send(refusal, a.port()));
            const std::vector<std::string> got = nextAcks(callee, a.port());
            ASSERT_EQ(1u, got.size()) << "one ACK for each answer";
            const std::string& ack = got.front();
            EXPECT_EQ("70", headerValue(ack, "Max-Forwards")) << ack;
            // The ACK of an error answer belongs to the INVITE's transaction.
            EXPECT_EQ(headerValue(invite, "Via"), headerValue(ack, "Via")) << ack;
            EXPECT_NE(std::string::npos, headerValue(ack, "To").find("tag=callee1")) << ack;
            EXPECT_EQ(cseq.substr(0, cseq.find(' ')) + " ACK", headerValue(ack, "CSeq"));
            ++acks;
        }
        EXPECT_EQ(kRepeats + 1, acks);

        // The refusal reaches the application once, whatever its repeats.
        Event refused = a.waitFor(c.event, 5000);
        ASSERT_TRUE(refused);
        ASSERT_NE(nullptr, refused->response);
        EXPECT_EQ(c.status, refused->response->status_code);
        a.pump(500);
        int reported = 0;
        for (int type : a.seen()) reported += type == c.event ? 1 : 0;
        EXPECT_EQ(1, reported);
    }
}
