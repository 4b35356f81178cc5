// Presence: the PIDF documents of the own state, the watchers sipp plays
// (accepted, refused, refreshed, notified as the call goes), the watched
// user's NOTIFYs read into the table, and PUBLISH.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AgentPoll.h"
#include "AgentRecord.h"
#include "CodecId.h"
#include "PacketCapture.h"
#include "PresenceBody.h"
#include "SipMessageText.h"
#include "SippPeer.h"
#include "WaitUntil.h"
#include "subscriptions.h"

using siptest::AgentRecord;
using siptest::eventOf;
using siptest::peerAt;
using siptest::pollFor;
using siptest::pollUntil;

namespace {

std::string body(PresenceStatus status, const char* entity = "sip:alice@192.0.2.1") {
    char text[PRESENCE_BODY_TEXT];
    EXPECT_TRUE(BuildPresenceBody(text, sizeof text, entity, status));
    return text;
}

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" "
    "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\" "
    "entity=\"sip:alice@192.0.2.1\">\n";

TEST(PresenceBody, OpenAndClosedDocuments) {
    EXPECT_EQ(kHead +
                  "<tuple id=\"sg89ae\">\n<status><basic>open</basic></status>\n<contact priority=\"0.8\">"
                  "sip:alice@192.0.2.1</contact>\n</tuple>\n</presence>",
              body(PRESENCE_OPEN));
    const std::string closed =
        kHead +
        "<tuple id=\"sg89ae\">\n<status><basic>closed</basic></status>\n<dm:person id=\"sg89aep\"><rpid:activities>"
        "<rpid:permanent-absence/></rpid:activities>\n</dm:person>\n</tuple>\n</presence>\n";
    EXPECT_EQ(closed, body(PRESENCE_CLOSED));
    EXPECT_EQ(closed, body(PRESENCE_NONE));
    EXPECT_EQ(closed, body(PRESENCE_UNRECOGNISED));
    EXPECT_EQ(kHead +
                  "<tuple id=\"7777\">\n<status><basic>open</basic></status>\n<contact priority=\"0.8\">"
                  "sip:alice@192.0.2.1</contact>\n</tuple>\n<dm:person id=\"78787878\">\n<rpid:activities>"
                  "<rpid:meal/></rpid:activities>\n<rpid:note>Out to lunch</rpid:note>\n</dm:person>\n</presence>",
              body(PRESENCE_OUT_TO_LUNCH));
}

struct ActivityCase {
    PresenceStatus status;
    const char* activity;
};

TEST(PresenceBody, EveryStateIsWellFormedWithItsActivity) {
    const ActivityCase cases[] = {
        {PRESENCE_CLOSED, "permanent-absence"}, {PRESENCE_OPEN, nullptr},
        {PRESENCE_BUSY, "busy"},                {PRESENCE_IN_TRANSIT, "in-transit"},
        {PRESENCE_AWAY, "away"},                {PRESENCE_ON_THE_PHONE, "on-the-phone"},
        {PRESENCE_OUT_TO_LUNCH, "meal"},        {PRESENCE_BUSY_2, "busy"},
        {PRESENCE_AWAY_2, "away"},              {PRESENCE_NONE, "permanent-absence"},
        {PRESENCE_TAKING_CALL, "on-the-phone"}, {PRESENCE_UNRECOGNISED, "permanent-absence"},
    };
    for (const ActivityCase& c : cases) {
        const std::string text = body(c.status);
        std::string report;
        EXPECT_EQ(0, siptest::xmllint(text, &report)) << c.status << ": " << report;
        const size_t activity = text.find("<rpid:activities><rpid:");
        if (c.activity == nullptr) {
            EXPECT_EQ(std::string::npos, activity) << c.status;
        } else {
            EXPECT_EQ(std::string("<rpid:activities><rpid:") + c.activity + "/>",
                      text.substr(activity, strlen("<rpid:activities><rpid:/>") + strlen(c.activity)))
                << c.status;
        }
    }
}

TEST(PresenceBody, EntityIsWrittenAsXmlText) {
    const std::string text = body(PRESENCE_OPEN, "sip:a&b<\"c\">@host");
    EXPECT_EQ(0, siptest::xmllint(text));
    EXPECT_NE(std::string::npos, text.find("entity=\"sip:a&amp;b&lt;&quot;c&quot;&gt;@host\""));
    char small[100];
    EXPECT_FALSE(BuildPresenceBody(small, sizeof small, "sip:alice@host", PRESENCE_OPEN));
    EXPECT_STREQ("", small);
}

struct BodyCase {
    const char* body;
    PresenceStatus status;
};

TEST(PresenceBody, StateReadFromABody) {
    const std::string longWord(300, 'x');
    const std::string longActivity = "<rpid:activities><rpid:" + longWord + "/>";
    const BodyCase cases[] = {
        {"<basic>closed</basic>", PRESENCE_CLOSED},
        {"<basic>open</basic><rpid:activities><rpid:on-the-phone/></rpid:activities>", PRESENCE_ON_THE_PHONE},
        {"<rpid:activities><rpid:Busy/></rpid:activities>", PRESENCE_BUSY},
        {"<rpid:activities><rpid:in-transit></rpid:in-transit></rpid:activities>", PRESENCE_IN_TRANSIT},
        {"<rpid:activities><rpid:lunch/>", PRESENCE_OUT_TO_LUNCH},
        {"<rpid:activities><rpid:spaceship/>", PRESENCE_UNRECOGNISED},
        {"<rpid:activities></rpid:activities>", PRESENCE_UNRECOGNISED},
        {"<basic></basic>", PRESENCE_UNRECOGNISED},
        {"nothing at all", PRESENCE_UNRECOGNISED},
        {longActivity.c_str(), PRESENCE_UNRECOGNISED},
    };
    for (const BodyCase& c : cases) EXPECT_EQ(c.status, PresenceFromBody(c.body)) << c.body;
}

TEST(PresenceTable, NamesAndExtraEntries) {
    AgentRecord r;
    auto agent = r.makeAgent();
    presence* table = nullptr;
    EXPECT_EQ(0, agent->getPresence(&table));
    EXPECT_EQ(nullptr, table);
    std::string first = "bob@192.0.2.1", second = "carol@192.0.2.2";
    const char* names[] = {first.c_str(), second.c_str(), nullptr};
    agent->SetSubscriptionNames(names, 2);
    first.assign("changed");  // the agent keeps copies
    ASSERT_EQ(4, agent->getPresence(&table));
    EXPECT_STREQ("bob@192.0.2.1", table[0].watchedUser);
    EXPECT_STREQ("carol@192.0.2.2", table[1].watchedUser);
    EXPECT_EQ(nullptr, table[2].watchedUser);
    EXPECT_EQ(nullptr, table[3].watchedUser);
    agent->SetSubscriptionNames(nullptr, 0);
    EXPECT_EQ(0, agent->getPresence(&table));
    EXPECT_EQ(nullptr, table);
}

// The NOTIFYs a watcher got so far.
std::vector<vexatest::SippMessage> notifies(const vexatest::SippPeer& watcher) {
    std::vector<vexatest::SippMessage> out;
    for (const auto& m : watcher.messages())
        if (m.received && m.startLine().rfind("NOTIFY ", 0) == 0) out.push_back(m);
    return out;
}

// Polls the agent until the watcher got `count` NOTIFYs.
bool waitForNotifies(ZEZOZ& agent, const vexatest::SippPeer& watcher, size_t count, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (notifies(watcher).size() >= count) return true;
        pollFor(agent, 100);
    }
    return false;
}

// The answers starting with `statusLine` that the watcher got, once there
// are `count` of them; the agent is polled meanwhile.
size_t receivedAnswers(ZEZOZ& agent, const vexatest::SippPeer& sipp, const std::string& statusLine, size_t count = 1) {
    size_t n = 0;
    vexatest::waitUntil(
        [&] {
            n = 0;
            for (const auto& m : sipp.messages()) n += m.received && m.startLine().rfind(statusLine, 0) == 0;
            if (n < count) pollFor(agent, 100);
            return n >= count;
        },
        vexatest::kPeerWaitMs, 0);
    return n;
}

bool startWatcher(vexatest::SippPeer& watcher, ZEZOZ& agent, const std::string& user, int answer) {
    const std::string scenario = watcher.instantiate(siptest::sipTestFile("scenarios/uac_watcher.xml"),
                                                     {{"ANSWER", std::to_string(answer)}});
    return watcher.start(scenario, peerAt(siptest::agentPort(agent)), {"-key", "user", user});
}

// An agent that takes subscribers: one watched name (never subscribed to,
// as the agent does not register) and `extra` entries.
std::unique_ptr<ZEZOZ> watchedAgent(AgentRecord& r, const std::string& destination, int extra) {
    r.server = destination;
    r.rec.codec = CODEC_G722;
    r.rec.networkRate = 16000;
    auto agent = r.makeAgent();
    const char* names[] = {"nobody@127.0.0.1:9", nullptr};
    agent->SetSubscriptionNames(names, extra);
    return agent;
}

// The activity or basic state a NOTIFY body names.
std::string stateOf(const std::string& pidf) {
    const size_t activity = pidf.find("<rpid:activities><rpid:");
    if (activity != std::string::npos) {
        const size_t start = activity + strlen("<rpid:activities><rpid:");
        return pidf.substr(start, pidf.find('/', start) - start);
    }
    const size_t basic = pidf.find("<basic>");
    return basic == std::string::npos ? "" : pidf.substr(basic + 7, pidf.find('<', basic + 7) - basic - 7);
}

TEST(AgentPresence, WatcherIsNotifiedAsTheCallGoes) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    ASSERT_TRUE(vexatest::haveProgram("xmllint"));
    vexatest::SippPeer callee;
    ASSERT_TRUE(callee.start(siptest::sipTestFile("scenarios/uas_call.xml"), ""));
    AgentRecord r;
    auto agent = watchedAgent(r, "studio@" + peerAt(callee.port()), 2);
    ASSERT_EQ(0, agent->Register());
    vexatest::SippPeer watcher;
    ASSERT_TRUE(startWatcher(watcher, *agent, "watcher", 200));
    ASSERT_NE(-1, pollUntil(*agent, EXOSIP_IN_SUBSCRIPTION_NEW)) << watcher.log();
    ASSERT_TRUE(waitForNotifies(*agent, watcher, 1)) << watcher.log();

    ASSERT_EQ(0, agent->Connect());
    ASSERT_NE(-1, pollUntil(*agent, EXOSIP_CALL_ANSWERED)) << callee.log();
    ASSERT_TRUE(waitForNotifies(*agent, watcher, 2)) << watcher.log();
    agent->CallOff();
    ASSERT_TRUE(waitForNotifies(*agent, watcher, 3)) << watcher.log();
    EXPECT_EQ(0, agent->ConnectOff());
    ASSERT_TRUE(waitForNotifies(*agent, watcher, 4)) << watcher.log();

    const auto got = notifies(watcher);
    const char* states[] = {"permanent-absence", "on-the-phone", "open", "permanent-absence"};
    for (size_t i = 0; i < 4; ++i) {
        std::string report;
        EXPECT_EQ(0, siptest::xmllint(got[i].body(), &report)) << report << got[i].body();
        EXPECT_EQ("application/pidf+xml", got[i].header("Content-Type"));
        EXPECT_EQ("presence", got[i].header("Event"));
        EXPECT_EQ(states[i], stateOf(got[i].body())) << i;
    }
    EXPECT_EQ(0, callee.wait(20000)) << callee.log();
}

TEST(AgentPresence, WithoutWatchedNamesSubscribersAreRefused) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    AgentRecord r;
    auto agent = r.makeAgent();
    ASSERT_EQ(0, agent->Register());
    vexatest::SippPeer watcher;
    ASSERT_TRUE(startWatcher(watcher, *agent, "watcher", 403));
    EXPECT_NE(-1, pollUntil(*agent, EXOSIP_IN_SUBSCRIPTION_NEW));
    EXPECT_GE(receivedAnswers(*agent, watcher, "SIP/2.0 403"), 1u) << watcher.log();
    EXPECT_TRUE(notifies(watcher).empty());
}

// Two free entries: the third watcher is refused and the first two keep
// their subscriptions; ConnectOff notifies both.
TEST(AgentPresence, FullTableRefusesTheNewcomer) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    AgentRecord r;
    auto agent = watchedAgent(r, "studio@127.0.0.1", 1);
    ASSERT_EQ(0, agent->Register());
    vexatest::SippPeer alpha, beta, gamma;
    ASSERT_TRUE(startWatcher(alpha, *agent, "alpha", 200));
    ASSERT_TRUE(waitForNotifies(*agent, alpha, 1)) << alpha.log();
    ASSERT_TRUE(startWatcher(beta, *agent, "beta", 200));
    ASSERT_TRUE(waitForNotifies(*agent, beta, 1)) << beta.log();
    ASSERT_TRUE(startWatcher(gamma, *agent, "gamma", 403));
    EXPECT_NE(-1, pollUntil(*agent, EXOSIP_IN_SUBSCRIPTION_NEW)) << gamma.log();
    EXPECT_GE(receivedAnswers(*agent, gamma, "SIP/2.0 403"), 1u) << gamma.log();
    presence* table = nullptr;
    ASSERT_EQ(2, agent->getPresence(&table));
    EXPECT_EQ(1, table[0].inActive);
    EXPECT_EQ(1, table[1].inActive);

    agent->setPresence(PRESENCE_AWAY);
    ASSERT_TRUE(waitForNotifies(*agent, alpha, 2)) << alpha.log();
    ASSERT_TRUE(waitForNotifies(*agent, beta, 2)) << beta.log();
    EXPECT_EQ("away", stateOf(notifies(alpha)[1].body()));

    // ConnectOff sends every due NOTIFY, not only the first.
    EXPECT_EQ(0, agent->ConnectOff());
    vexatest::waitUntil([&] { return notifies(alpha).size() >= 3 && notifies(beta).size() >= 3; });
    ASSERT_EQ(3u, notifies(alpha).size()) << alpha.log();
    ASSERT_EQ(3u, notifies(beta).size()) << beta.log();
    EXPECT_EQ("permanent-absence", stateOf(notifies(alpha)[2].body()));
    EXPECT_EQ("permanent-absence", stateOf(notifies(beta)[2].body()));
    EXPECT_TRUE(notifies(gamma).empty()) << gamma.log();
}

TEST(AgentPresence, SameSubscriptionAgainGetsANewNotify) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    AgentRecord r;
    auto agent = watchedAgent(r, "studio@127.0.0.1", 1);
    ASSERT_EQ(0, agent->Register());
    vexatest::SippPeer watcher;
    ASSERT_TRUE(watcher.start(siptest::sipTestFile("scenarios/uac_watcher_refresh.xml"),
                              peerAt(siptest::agentPort(*agent))));
    ASSERT_TRUE(waitForNotifies(*agent, watcher, 2)) << watcher.log();
    presence* table = nullptr;
    ASSERT_EQ(2, agent->getPresence(&table));
    EXPECT_EQ(1, table[1].inActive);
    EXPECT_EQ(0, table[0].inActive);
    EXPECT_EQ(2u, receivedAnswers(*agent, watcher, "SIP/2.0 200", 2)) << watcher.log();
}

// A watched user who subscribes is subscribed to in return.
TEST(AgentPresence, WatchedUserIsSubscribedToInReturn) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    ASSERT_TRUE(vexatest::haveProgram("tshark"));
    AgentRecord r;
    r.server = "studio@127.0.0.1";
    auto agent = r.makeAgent();
    const char* names[] = {"watcher@127.0.0.1", nullptr};
    agent->SetSubscriptionNames(names, 0);
    ASSERT_EQ(0, agent->Register());
    const int port = siptest::agentPort(*agent);
    vexatest::PacketCapture capture;
    ASSERT_TRUE(capture.start("udp src port " + std::to_string(port) + " and udp dst port 5060")) << capture.log();
    vexatest::SippPeer watcher;
    ASSERT_TRUE(startWatcher(watcher, *agent, "watcher", 200));
    ASSERT_TRUE(waitForNotifies(*agent, watcher, 1)) << watcher.log();
    presence* table = nullptr;
    ASSERT_EQ(1, agent->getPresence(&table));
    EXPECT_EQ(1, table[0].inActive);
    // (Nobody listens on 5060: the SUBSCRIBE may fail at once, so its
    // state is not looked at; the wire tells that it went out.)
    EXPECT_TRUE(capture.waitForSummary("SUBSCRIBE sip:watcher@127.0.0.1", [&] { pollFor(*agent, 100); }))
        << capture.log();
    bool subscribed = false;
    for (const auto& p : capture.stop())
        subscribed |= vexatest::SipStartLine(p.payload) == "SUBSCRIBE sip:watcher@127.0.0.1 SIP/2.0" &&
                      vexatest::SipHeader(p.payload, "Event") == "presence" &&
                      vexatest::SipHeader(p.payload, "Accept") == "application/pidf+xml";
    EXPECT_TRUE(subscribed);
}

// The watched user's NOTIFYs, one after the other, and the state each
// leaves in the table (a body of another type leaves it unchanged).
TEST(AgentPresence, NotifyBodiesOfAWatchedUser) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    vexatest::SippPeer watched;
    ASSERT_TRUE(watched.start(siptest::sipTestFile("scenarios/uas_notifier.xml"), ""));
    AgentRecord r;
    auto agent = r.makeAgent();
    const std::string name = "watched@" + peerAt(watched.port());
    const char* names[] = {name.c_str(), nullptr};
    agent->SetSubscriptionNames(names, 0);
    ASSERT_EQ(0, agent->Register());
    agent->SendOutSubscriptionRequests();
    presence* table = nullptr;
    ASSERT_EQ(1, agent->getPresence(&table));
    EXPECT_EQ(OUT_SUBSCRIPTION_REQUESTED, table[0].outState);
    ASSERT_NE(-1, pollUntil(*agent, EXOSIP_SUBSCRIPTION_ANSWERED)) << watched.log();
    EXPECT_EQ(OUT_SUBSCRIPTION_ACTIVE, table[0].outState);
    const PresenceStatus expected[] = {PRESENCE_CLOSED,      PRESENCE_ON_THE_PHONE, PRESENCE_UNRECOGNISED,
                                       PRESENCE_OPEN,        PRESENCE_OUT_TO_LUNCH, PRESENCE_OUT_TO_LUNCH,
                                       PRESENCE_BUSY,        PRESENCE_IN_TRANSIT,   PRESENCE_AWAY};
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        ASSERT_NE(-1, pollUntil(*agent, EXOSIP_SUBSCRIPTION_NOTIFY)) << i << watched.log();
        EXPECT_EQ(expected[i], table[0].watchedStatus) << "NOTIFY " << i;
    }
    EXPECT_EQ(0, watched.wait(20000)) << watched.log();
}

TEST(AgentPresence, PublishCarriesTheOwnDocument) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    vexatest::SippPeer server;
    ASSERT_TRUE(server.start(siptest::sipTestFile("scenarios/uas_take_requests.xml"), ""));
    AgentRecord r;
    r.server = "studio@" + peerAt(server.port());
    auto agent = r.makeAgent();
    ASSERT_EQ(0, agent->Register());
    agent->setPresence(PRESENCE_BUSY);
    agent->publish();
    std::vector<vexatest::SippMessage> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (got.empty() && std::chrono::steady_clock::now() < end) {
        pollFor(*agent, 100);
        for (const auto& m : server.messages())
            if (m.received && m.startLine().rfind("PUBLISH ", 0) == 0) got.push_back(m);
    }
    ASSERT_EQ(1u, got.size()) << server.log();
    EXPECT_EQ("application/pidf+xml", got[0].header("Content-Type"));
    EXPECT_EQ("presence", got[0].header("Event"));
    std::string report;
    EXPECT_EQ(0, siptest::xmllint(got[0].body(), &report)) << report;
    EXPECT_EQ("busy", stateOf(got[0].body()));
    EXPECT_NE(std::string::npos, got[0].body().find("entity=\"sip:"));
}

}  // namespace
