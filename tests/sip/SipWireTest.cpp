// The agent's SIP texts on the wire, with sipp as the far end: the
// User-Agent, the Route, the Request-URI and the source port of an INVITE
// built from them through the SIP stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "AgentRecord.h"
#include "CodecId.h"
#include "PeerProcess.h"
#include "eXosip2.h"

using siptest::AgentRecord;

namespace {

// "KEY=value" lines of sipp's log file.
std::map<std::string, std::string> loggedValues(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        values[line.substr(0, eq)] = value;
    }
    return values;
}

// A scenario next to this file (the suite's environment may not reach the
// test, so the source folder is taken from the file's own path).
std::string scenarioFile(const std::string& name) {
    const std::string here = __FILE__;
    const size_t slash = here.rfind('/');
    if (slash != std::string::npos && here[0] == '/') return here.substr(0, slash + 1) + "scenarios/" + name;
    return vexatest::sourceDir() + "/tests/sip/scenarios/" + name;
}

TEST(SipWire, InviteCarriesTheAgentsTexts) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    const std::string dir = vexatest::makeTempDir("vexa-sipp");
    const std::string scenario = scenarioFile("uas_invite_headers.xml");
    const std::string logFile = dir + "/values.log";
    vexatest::PeerProcess sipp;
    int port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        const int candidate = vexatest::freePort(vexatest::Proto::Udp);
        ASSERT_TRUE(sipp.start({"sipp", "-sf", scenario, "-i", "127.0.0.1", "-p", std::to_string(candidate), "-m",
                                "1", "-nostdin", "-timeout", "40s", "-timeout_error", "-trace_logs", "-log_file", logFile},
                               dir + "/sipp.out"));
        if (vexatest::waitForPort(candidate, vexatest::Proto::Udp, 5000) && sipp.running())
            port = candidate;
        else
            sipp.stop();
    }
    ASSERT_NE(0, port) << sipp.log();

    AgentRecord r;
    r.user = "alice";
    r.sipServer = "127.0.0.1:" + std::to_string(port);
    r.server = "studio";
    r.userAgent = "VexaBeacon/2.4, build 7, test";
    r.localIPv4 = "127.0.0.1";
    r.rec.codec = CODEC_G722;
    auto agent = r.makeAgent();
    ASSERT_EQ(0, agent->Init());

    eXosip_lock(agent->context);
    osip_message_t* invite = nullptr;
    ASSERT_EQ(0, eXosip_call_build_initial_invite(agent->context, &invite, agent->destinationUri,
                                                  agent->accounts[0].fromUri, nullptr, "Wire test"));
    osip_message_set_route(invite, agent->accounts[0].route);
    agent->SetSrcPorts();
    ASSERT_EQ(0, agent->GetSDP(agent->sdpText, true));
    osip_message_set_body(invite, agent->sdpText, strlen(agent->sdpText));
    osip_message_set_content_type(invite, "application/sdp");
    const int cid = eXosip_call_send_initial_invite(agent->context, invite);
    eXosip_unlock(agent->context);
    ASSERT_GT(cid, 0);

    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (status == 0 && std::chrono::steady_clock::now() < end) {
        eXosip_event_t* e = eXosip_event_wait(agent->context, 0, 50);
        eXosip_lock(agent->context);
        eXosip_automatic_action(agent->context);
        eXosip_unlock(agent->context);
        if (e == nullptr) continue;
        if (e->type == EXOSIP_CALL_REQUESTFAILURE && e->response) status = e->response->status_code;
        eXosip_event_free(e);
    }
    EXPECT_EQ(486, status);
    EXPECT_EQ(0, sipp.wait(20000)) << sipp.log();

    const auto values = loggedValues(logFile);
    EXPECT_EQ("sip:studio@127.0.0.1", values.at("RURI"));
    EXPECT_EQ("VexaBeacon/2.4. build 7. test", values.at("UA"));
    EXPECT_EQ("<sip:127.0.0.1:" + std::to_string(port) + ";lr>", values.at("ROUTE"));
    EXPECT_EQ("m=audio 5004 RTP/AVP 9 8 0", values.at("MEDIA"));
    const int sourcePort = std::stoi(values.at("VIAPORT"));
    EXPECT_NE(5060, sourcePort);
    const std::vector<int> ports = siptest::ownUdpPorts();
    EXPECT_NE(ports.end(), std::find(ports.begin(), ports.end(), sourcePort));
    std::filesystem::remove_all(dir);
}

}  // namespace
