// The end of a SIP session during a call, as it appears on the wire: the
// closing NOTIFY to the watcher, the BYE and its answer, then the
// unregistration and its answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AgentPoll.h"
#include "AgentRecord.h"
#include "CodecId.h"
#include "KamailioPeer.h"
#include "PacketCapture.h"
#include "SipMessageText.h"
#include "SippPeer.h"

using siptest::AgentRecord;
using siptest::pollFor;
using siptest::pollUntil;

namespace {

// Index of the first datagram after `from` that matches, or -1.
int indexOf(const std::vector<vexatest::CapturedDatagram>& packets, size_t from,
            bool (*matches)(const vexatest::CapturedDatagram&, int), int agentPort) {
    for (size_t i = from; i < packets.size(); ++i)
        if (matches(packets[i], agentPort)) return static_cast<int>(i);
    return -1;
}

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
std::string cseqMethod(const std::string& m) {
    const std::string cseq = vexatest::SipHeader(m, "CSeq");
    return cseq.substr(cseq.find(' ') + 1);
}

bool notifyOut(const vexatest::CapturedDatagram& p, int port) {
    return p.sourcePort == port && startsWith(p.payload, "NOTIFY ");
}
bool byeOut(const vexatest::CapturedDatagram& p, int port) {
    return p.sourcePort == port && startsWith(p.payload, "BYE ");
}
bool byeAnswered(const vexatest::CapturedDatagram& p, int port) {
    return p.destinationPort == port && startsWith(p.payload, "SIP/2.0 200") && cseqMethod(p.payload) == "BYE";
}
bool unregisterOut(const vexatest::CapturedDatagram& p, int port) {
    return p.sourcePort == port && startsWith(p.payload, "REGISTER ") &&
           vexatest::SipHeader(p.payload, "Expires") == "0";
}
bool registerAnswered(const vexatest::CapturedDatagram& p, int port) {
    return p.destinationPort == port && startsWith(p.payload, "SIP/2.0 200") &&
           cseqMethod(p.payload) == "REGISTER";
}

TEST(AgentWireOrder, ConnectOffDuringACall) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    ASSERT_TRUE(vexatest::haveProgram("tshark"));
    vexatest::KamailioPeer kamailio(siptest::sipTestFile("data/kamailio.cfg"));
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    vexatest::SippPeer callee;
    ASSERT_TRUE(callee.start(siptest::sipTestFile("scenarios/uas_call.xml"), ""));

    AgentRecord r;
    r.user = "alice@127.0.0.1:" + std::to_string(kamailio.port());
    r.password = "secret";
    r.server = "studio@127.0.0.1:" + std::to_string(callee.port());
    r.rec.codec = CODEC_G722;
    r.rec.networkRate = 16000;
    auto agent = r.makeAgent();
    const char* names[] = {"nobody@127.0.0.1:9", nullptr};
    agent->SetSubscriptionNames(names, 1);
    ASSERT_EQ(0, agent->Register());
    ASSERT_NE(-1, pollUntil(*agent, EXOSIP_REGISTRATION_SUCCESS)) << kamailio.log();
    const int port = siptest::agentPort(*agent);

    vexatest::SippPeer watcher;
    const std::string scenario =
        watcher.instantiate(siptest::sipTestFile("scenarios/uac_watcher.xml"), {{"ANSWER", "200"}});
    ASSERT_TRUE(watcher.start(scenario, "127.0.0.1:" + std::to_string(port), {"-key", "user", "watcher"}));
    ASSERT_NE(-1, pollUntil(*agent, EXOSIP_IN_SUBSCRIPTION_NEW)) << watcher.log();

    ASSERT_EQ(0, agent->Connect());  // registered: the INVITE goes out
    ASSERT_NE(-1, pollUntil(*agent, EXOSIP_CALL_ANSWERED)) << callee.log() << kamailio.log();
    pollFor(*agent, 500);  // the NOTIFY of the call

    vexatest::PacketCapture capture;
    ASSERT_TRUE(capture.start("udp port " + std::to_string(port))) << capture.log();
    EXPECT_EQ(0, agent->ConnectOff());
    const auto packets = capture.stop();
    std::string seen;
    for (const auto& p : packets)
        seen += std::to_string(p.sourcePort) + ">" + std::to_string(p.destinationPort) + " " +
                vexatest::SipStartLine(p.payload) + " / " + vexatest::SipHeader(p.payload, "CSeq") + "\n";
    SCOPED_TRACE(seen);

    const int notify = indexOf(packets, 0, notifyOut, port);
    ASSERT_NE(-1, notify);
    EXPECT_NE(std::string::npos, vexatest::SipBody(packets[notify].payload).find("<basic>closed</basic>"));
    const int bye = indexOf(packets, notify + 1, byeOut, port);
    ASSERT_NE(-1, bye);
    const int byeOk = indexOf(packets, bye + 1, byeAnswered, port);
    ASSERT_NE(-1, byeOk) << callee.log();
    const int unregister = indexOf(packets, byeOk + 1, unregisterOut, port);
    ASSERT_NE(-1, unregister);
    EXPECT_NE(-1, indexOf(packets, unregister + 1, registerAnswered, port));
    // Nothing was unregistered before the BYE was answered.
    EXPECT_EQ(unregister, indexOf(packets, 0, unregisterOut, port));
    EXPECT_EQ(0, callee.wait(20000)) << callee.log();
    EXPECT_TRUE(kamailio.waitForContact("alice", false)) << kamailio.contacts();
}

}  // namespace
