// The call-state poll and the call button against real SIP peers on
// 127.0.0.1: sipp as callee and caller, kamailio as registrar, and RTP
// stations for the time-out and compatibility cases.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <cstring>
#include <string>

#include "AudioSystem.h"
#include "CodecId.h"
#include "ControllerFixture.h"
#include "KamailioPeer.h"
#include "SipAgentPort.h"
#include "PolledConsole.h"
#include "SipMessageText.h"
#include "SippPeer.h"
#include "StationProtocol.h"
#include "ToneAnalysis.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"
#include "xplatform.h"

using namespace ctltest;

namespace {

// Two seconds of time-out, less the periods a late device clock may bring
// at once and a poll.
constexpr qint64 kRepeatedTimeOutMs = 1500;

// Registers the console as carol at a registrar on 127.0.0.1:port (with
// the password, when there is one): the connect's error text.
QString registerAt(Console& console, int port, const char* password = "secret") {
    StationProfile s = makeStation("dave", PROTOCOL_SIP);
    std::snprintf(s.user, sizeof s.user, "carol@127.0.0.1:%d", port);
    std::snprintf(s.password, sizeof s.password, "%s", password);
    console.c.lib.NewProfile(&s);
    return console.c.lib.Connect(true);
}

}  // namespace

TEST(CallStatePoll, RefusedCallsGiveTheirCodes) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    struct Case {
        const char* status;
        int code;
    } cases[] = {{"400", CALLCODE_BAD_REQUEST}, {"403", CALLCODE_FORBIDDEN},     {"404", CALLCODE_NOT_FOUND},
                 {"406", CALLCODE_NOT_ACCEPTABLE}, {"480", CALLCODE_UNAVAILABLE}, {"486", CALLCODE_BUSY},
                 {"488", CALLCODE_NOT_ACCEPTABLE}, {"603", CALLCODE_DECLINED}};
    for (const Case& k : cases) {
        vexatest::SippPeer callee;
        ASSERT_TRUE(callee.start(callee.instantiate(sipScenario("uas_refuse.xml"), {{"CODE", k.status}}), ""));
        Console console;
        callAnonymously(console, "bob@127.0.0.1:" + std::to_string(callee.port()));
        EXPECT_TRUE(console.pollUntil([&] { return console.saw(k.code); }, 15000)) << k.status;
        EXPECT_EQ(console.c.lib.m_lastSipStatus, std::atoi(k.status));
        EXPECT_EQ(console.c.lib.getLastSIPresponce().left(3), QString::fromLatin1(k.status));
        EXPECT_EQ(callee.wait(15000), 0) << callee.log();
        console.c.lib.m_callButton = false;
    }
}

// The call's media port taken by another program by the time the call is
// answered: the error is shown and the call ended (the peer gets a BYE),
// never reported as a stream that is up.
TEST(CallStatePoll, AMediaPortThatCannotBeBoundEndsTheCall) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    vexatest::SippPeer callee;
    ASSERT_TRUE(callee.start(sipScenario("uas_call.xml"), ""));
    Console console;
    callAnonymously(console, "bob@127.0.0.1:" + std::to_string(callee.port()));
    const int port = console.c.lib.m_localRtpPort;
    const int taker = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(bind(taker, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    EXPECT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_ENDED); }, 15000)) << callee.log();
    close(taker);
    EXPECT_TRUE(console.saw(CALLCODE_ANSWERED));
    EXPECT_FALSE(console.saw(CALLCODE_STREAM_UP));
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
    EXPECT_TRUE(console.c.lib.m_audioSockets.empty());
    ASSERT_EQ(console.boxes.size(), 1u);
    EXPECT_EQ(console.boxes[0].first, QStringLiteral("Connect error"));
    EXPECT_TRUE(console.boxes[0].second.contains(QString::number(port))) << console.boxes[0].second.toStdString();
    EXPECT_EQ(callee.wait(15000), 0) << callee.log();
    console.c.lib.Mic(false);
}

TEST(CallStatePoll, GlobalAndServerFailures) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    {
        vexatest::SippPeer callee;
        ASSERT_TRUE(callee.start(callee.instantiate(sipScenario("uas_refuse.xml"), {{"CODE", "606"}}), ""));
        Console console;
        callAnonymously(console, "bob@127.0.0.1:" + std::to_string(callee.port()));
        EXPECT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_NOT_ACCEPTABLE); }, 15000));
        for (const auto& call : console.calls())
            if (call.second == CALLCODE_NOT_ACCEPTABLE) {
                EXPECT_EQ(call.first, QStringLiteral("bob"));
            }
        console.c.lib.m_callButton = false;
    }
    {
        // A server failure ends the ringing at once: no "not answered" later.
        vexatest::SippPeer callee;
        ASSERT_TRUE(callee.start(callee.instantiate(sipScenario("uas_refuse.xml"), {{"CODE", "503"}}), ""));
        Console console(3, 20);
        callAnonymously(console, "bob@127.0.0.1:" + std::to_string(callee.port()));
        ASSERT_EQ(console.c.lib.m_callState.load(), CALL_OUTGOING_RINGING);
        EXPECT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_ENDED); }, 5000));
        EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
        EXPECT_EQ(console.c.lib.m_countdown, 0);
        EXPECT_FALSE(callNoticeShown);
        console.pollUntil([] { return false; }, 500);
        EXPECT_FALSE(console.saw(CALLCODE_NOT_ANSWERED));
        console.c.lib.m_callButton = false;
    }
    {
        vexatest::SippPeer callee;
        ASSERT_TRUE(callee.start(callee.instantiate(sipScenario("uas_refuse.xml"), {{"CODE", "401"}}), ""));
        Console console;
        callAnonymously(console, "bob@127.0.0.1:" + std::to_string(callee.port()));
        console.pollUntil([&] { return console.c.lib.m_lastSipStatus == 401; }, 10000);
        console.pollUntil([] { return false; }, 1000);
        EXPECT_EQ(console.c.lib.m_lastSipStatus, 401);
        for (const auto& call : console.calls()) {
            EXPECT_NE(call.second, CALLCODE_ENDED);
            EXPECT_TRUE(call.second < CALLCODE_UNAVAILABLE || call.second > CALLCODE_BAD_REQUEST) << call.second;
        }
        console.c.lib.m_callButton = false;
    }
}

TEST(CallStatePoll, DigestRegistrationAtKamailio) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    vexatest::KamailioPeer kamailio(vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg");
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    Console console;
    ASSERT_EQ(registerAt(console, kamailio.port()), QString());
    ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_CONNECTING); }, 15000)) << kamailio.log();
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
    const auto calls = console.calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().second, CALLCODE_REGISTERING);
    EXPECT_TRUE(calls.front().first.isNull());
    EXPECT_EQ(calls[calls.size() - 2], std::make_pair(QString(), int(CALLCODE_REGISTER_PROGRESS)));
    EXPECT_EQ(calls.back().second, CALLCODE_CONNECTING);
    for (size_t i = 1; i + 2 < calls.size(); ++i)
        EXPECT_EQ(calls[i], std::make_pair(QStringLiteral("  "), int(CALLCODE_REGISTER_PROGRESS))) << i;
    EXPECT_TRUE(kamailio.waitForContact("carol", true));
}

TEST(CallStatePoll, DefaultUserStationRegistersWithTheDefaultAccount) {
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));
    vexatest::KamailioPeer kamailio(vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg");
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    Console console;
    const QString registrar = QStringLiteral("127.0.0.1:%1").arg(kamailio.port());
    console.c.lib.SetSIPDefaults(QString(), registrar, 0, 0, 0, 0, {}, 3, 20, false);
    console.c.lib.SetDefaultUser(QStringLiteral("erin"), QStringLiteral("secret"), QStringLiteral("Erin"));
    StationProfile s = makeStation("erin@127.0.0.1", PROTOCOL_SIP);
    std::snprintf(s.user, sizeof s.user, "%s", "DEFAULT USER");
    console.c.lib.NewProfile(&s);
    EXPECT_EQ(console.c.lib.getCurrentRegSipServer(), QStringLiteral("127.0.0.1"));
    ASSERT_EQ(console.c.lib.Connect(true), QString());
    ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_CONNECTING); }, 15000)) << kamailio.log();
    EXPECT_TRUE(kamailio.waitForContact("erin", true));

    // Registered as erin, the call button will not call erin.
    EXPECT_EQ(console.c.lib.Mic(true), QStringLiteral("You can not call yourself"));
    EXPECT_TRUE(console.c.lib.m_callButton.load());
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
    console.c.lib.m_callButton = false;
}

TEST(CallStatePoll, DeadRegistrarCountsDownAndTimesOut) {
    Peer dead;  // takes the REGISTER and never answers
    Console console;
    ASSERT_EQ(registerAt(console, dead.port()), QString());
    ASSERT_EQ(console.c.lib.m_countdown, 6000);
    console.clearCalls();
    // The countdown counts polls, not the clock.
    for (int i = 0; i < 60; ++i) console.poll();
    std::vector<std::pair<QString, int>> expected;
    for (int i = 0; i < 9; ++i) expected.emplace_back(QStringLiteral("  "), CALLCODE_REGISTER_PROGRESS);
    for (int ms = 5000; ms >= 0; ms -= 100)
        expected.emplace_back(QStringLiteral("00:%1").arg(ms / 1000, 2, 10, QLatin1Char('0')),
                              CALLCODE_REGISTER_PROGRESS);
    expected.emplace_back(QStringLiteral("127.0.0.1"), CALLCODE_SERVER_TIMEOUT);
    expected.emplace_back(QString(), CALLCODE_REGISTER_PROGRESS);
    EXPECT_EQ(console.calls(), expected);
    EXPECT_EQ(console.c.lib.m_lastSipStatus, 504);
    EXPECT_EQ(console.c.lib.getLastSIPresponce(), QStringLiteral("504 Server Time-out"));
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_REGISTERING);
}

// The registrar's 200 comes in just before the poll at which the
// countdown runs out: that poll reads it, and the registration succeeds
// instead of timing out (the answer is not dropped for the time-out).
TEST(CallStatePoll, ARegistrationAnsweredAtTheLastPollSucceeds) {
    Peer registrar;  // answers the REGISTER only when the test says so
    Console console;
    ASSERT_EQ(registerAt(console, registrar.port()), QString());
    ASSERT_EQ(console.c.lib.m_countdown, 6000);
    int agentPort = 0;
    const std::vector<uint8_t> got = registrar.receive(10000, &agentPort);
    const std::string request(got.begin(), got.end());
    ASSERT_EQ(request.rfind("REGISTER ", 0), 0u) << request;
    console.clearCalls();
    for (int i = 0; i < 59; ++i) console.poll();
    ASSERT_EQ(console.c.lib.m_countdown, 100) << "one poll left";

    const std::string ok = "SIP/2.0 200 OK\r\nVia: " + vexatest::SipHeader(request, "Via") +
                           "\r\nFrom: " + vexatest::SipHeader(request, "From") +
                           "\r\nTo: " + vexatest::SipHeader(request, "To") + ";tag=registrar1\r\nCall-ID: " +
                           vexatest::SipHeader(request, "Call-ID") + "\r\nCSeq: " + vexatest::SipHeader(request, "CSeq") +
                           "\r\nContact: " + vexatest::SipHeader(request, "Contact") +
                           ";expires=600\r\nContent-Length: 0\r\n\r\n";
    // Back where the REGISTER came from: the address in its Via.
    const std::string via = vexatest::SipHeader(request, "Via");
    const size_t host = via.find(' ') + 1;
    registrar.sendTo(via.substr(host, via.find(':', host) - host), agentPort,
                     std::vector<uint8_t>(ok.begin(), ok.end()));
    QThread::msleep(300);  // the SIP layer queues the success for the next poll
    console.poll();
    EXPECT_EQ(console.c.lib.m_countdown, 0);
    EXPECT_FALSE(console.saw(CALLCODE_SERVER_TIMEOUT)) << "the registrar answered in time";
    EXPECT_TRUE(console.saw(CALLCODE_CONNECTING));
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
}

TEST(CallStatePoll, RetriesOffSilenceTheCountdown) {
    Peer dead;
    Console console(-1);
    ASSERT_EQ(registerAt(console, dead.port(), ""), QString());
    console.clearCalls();
    for (int i = 0; i < 70; ++i) console.poll();
    EXPECT_TRUE(console.calls().empty());
}

// A registrar that refuses with a status the failure rules do not name:
// code 182 comes once as many refusals as the retry count allows came in,
// the countdown running meanwhile; without retries nothing is said.
TEST(CallStatePoll, RefusedRegistrationsRaise182AtTheRetryCount) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    struct Case {
        int retries;
        bool raised;  // by the one refusal
    } cases[] = {{1, true}, {3, false}, {-1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.retries);
        vexatest::SippPeer registrar;
        ASSERT_TRUE(registrar.start(registrar.instantiate(ownScenario("registrar_refuse.xml"), {{"CODE", "480"}}), ""));
        Console console(k.retries);
        ASSERT_EQ(registerAt(console, registrar.port()), QString());
        // The refusal comes long before the 6 s countdown ends (at poll 60).
        ASSERT_TRUE(console.pollUntil([&] { return console.c.lib.m_lastSipStatus == 480; }, 5000)) << registrar.log();
        for (int i = 0; i < 5; ++i) console.poll();
        EXPECT_EQ(console.saw(CALLCODE_SERVER_TIMEOUT), k.raised);
        EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_REGISTERING);
    }
}

TEST(CallStatePoll, IncomingCallRingsThenIsCancelled) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    Console console;
    listenRegistered(console, kamailio);
    console.clearCalls();
    vexatest::SippPeer caller;
    ASSERT_TRUE(caller.start(ownScenario("uac_ring_long_cancel.xml"), console.sipAgent()));
    ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_INCOMING_PROMPT); }, 10000)) << caller.log();
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_INCOMING_RINGING);
    EXPECT_TRUE(callNoticeShown);
    ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_ENDED); }, 10000)) << caller.log();
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
    EXPECT_FALSE(callNoticeShown);

    const auto calls = console.calls();
    std::vector<int> codes;
    for (const auto& call : calls)
        if (call.second != CALLCODE_CONNECTING) codes.push_back(call.second);
    ASSERT_GE(codes.size(), 5u);
    EXPECT_EQ(codes[0], CALLCODE_INCOMING);
    EXPECT_EQ(codes[1], CALLCODE_INCOMING_PROMPT);
    EXPECT_EQ(codes.back(), CALLCODE_ENDED);
    for (size_t i = 2; i + 1 < codes.size(); ++i) EXPECT_EQ(codes[i], CALLCODE_INCOMING);
    // The repeats come on the 5th and 10th poll after the INVITE.
    int invitePoll = -1;
    std::vector<int> repeats;
    size_t index = 0;
    for (const auto& call : calls) {
        const int at = console.pollOfCode[index++];
        if (call.second == CALLCODE_INCOMING && invitePoll < 0)
            invitePoll = at;
        else if (call.second == CALLCODE_INCOMING)
            repeats.push_back(at - invitePoll);
    }
    ASSERT_GE(repeats.size(), 2u);
    EXPECT_EQ(repeats[0], 5);
    EXPECT_EQ(repeats[1], 10);
    EXPECT_EQ(caller.wait(15000), 0) << caller.log();
}

TEST(CallStatePoll, IncomingCallTakenByTheButtonThenClosedByThePeer) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    Console console;
    listenRegistered(console, kamailio);
    vexatest::SippPeer caller;
    ASSERT_TRUE(caller.start(ownScenario("uac_call_bye.xml"), console.sipAgent()));
    ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_INCOMING_PROMPT); }, 10000)) << caller.log();
    EXPECT_EQ(console.c.lib.Mic(true), QString());
    ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_STREAM_UP); }, 10000)) << caller.log();
    EXPECT_TRUE(console.saw(CALLCODE_CALL_ON));
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_PEER_HUNG_UP); }, 10000)) << caller.log();
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
    EXPECT_EQ(console.c.lib.m_init.returnCodec, -1);
    EXPECT_EQ(caller.wait(15000), 0) << caller.log();
    EXPECT_EQ(console.c.lib.Mic(false), QString());
}

// "Show SIP user as caller name": the caller's display name, or its SIP
// user, names the incoming call.
TEST(CallStatePoll, TheCallerIsNamedAsTheOptionSays) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    struct Case {
        bool userAsCallerName;
        const char* name;  // in the text of the reports
    } cases[] = {{false, "Studio B"}, {true, "studio"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Console console;
        console.c.lib.SetSIPDefaults(QString(), QString(), 0, 0, 0, 0, {}, 3, 20, k.userAsCallerName);
        listenRegistered(console, kamailio);
        vexatest::SippPeer caller;
        ASSERT_TRUE(caller.start(ownScenario("uac_call_bye.xml"), console.sipAgent()));
        ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_INCOMING_PROMPT); }, 10000)) << caller.log();
        for (const auto& call : console.calls())
            if (call.second == CALLCODE_INCOMING || call.second == CALLCODE_INCOMING_PROMPT) {
                EXPECT_TRUE(call.first.contains(QString::fromLatin1(k.name))) << call.first.toStdString();
                EXPECT_EQ(call.first.contains(QStringLiteral("Studio B")), !k.userAsCallerName);
            }
        console.c.lib.CallDismiss();
    }
}

TEST(CallStatePoll, AutoAnswerReportsOnlyTheAnswer) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    START_KAMAILIO(kamailio);
    for (int viaServer = 0; viaServer < 2; ++viaServer) {
        Console console;
        if (viaServer)
            listenRegistered(console, kamailio, "AutoAnswer");
        else {
            console.c.lib.m_autoAnswer = true;
            listenRegistered(console, kamailio);
        }
        console.clearCalls();
        vexatest::SippPeer caller;
        ASSERT_TRUE(caller.start(ownScenario("uac_call_bye.xml"), console.sipAgent()));
        ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_SENDER_ADOPTED); }, 10000)) << caller.log();
        EXPECT_FALSE(callNoticeShown);
        EXPECT_FALSE(console.saw(CALLCODE_INCOMING));
        EXPECT_FALSE(console.saw(CALLCODE_INCOMING_PROMPT));
        // The console answers on code 19.
        EXPECT_EQ(console.c.lib.Mic(true), QString());
        ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_STREAM_UP); }, 10000)) << caller.log();
        EXPECT_FALSE(console.saw(CALLCODE_INCOMING_PROMPT));
        EXPECT_FALSE(callNoticeShown);
        caller.wait(15000);
    }
}

TEST(CallStatePoll, CallButtonRefusalsInTheFreeState) {
    struct Case {
        const char* server;
        int codec;
        const char* text;
    } cases[] = {
        {"bob@127.0.0.1", CODEC_FOLLOW_CALLER, "No Codec format set.\nIt's set at \"Follow Caller\""},
        {"WaitForCall", CODEC_G722, "SilentOff"},
    };
    for (const Case& k : cases) {
        Console console;
        StationProfile s = makeStation(k.server, PROTOCOL_SIP, k.codec);
        console.c.lib.NewProfile(&s);
        ASSERT_EQ(console.c.lib.Connect(true), QString());
        ASSERT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
        EXPECT_EQ(console.c.lib.Mic(true), QString::fromUtf8(k.text)) << k.server;
        EXPECT_TRUE(console.c.lib.m_callButton.load());
        EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
        EXPECT_FALSE(console.saw(CALLCODE_INVITING));
        console.c.lib.m_callButton = false;
    }
}

TEST(CallStatePoll, CallButtonHangsUpARingingCall) {
    Peer callee;  // never answers
    Console console;
    callAnonymously(console, "bob@127.0.0.1:" + std::to_string(callee.port()));
    ASSERT_EQ(console.c.lib.m_callState.load(), CALL_OUTGOING_RINGING);
    // Ringing is reported on every 5th poll.
    for (int i = 0; i < 7; ++i) console.poll();
    EXPECT_EQ(console.count(CALLCODE_RINGING), 1);
    EXPECT_EQ(console.c.lib.Mic(false), QString());
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
    EXPECT_FALSE(console.c.lib.m_callButton.load());
    const auto calls = console.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::make_pair(QStringLiteral("Mic off"), int(CALLCODE_ENDED))),
              calls.end());
}

TEST(CallStatePoll, UnansweredCallReportsOnceAndKeepsRinging) {
    Peer callee;
    Console console(3, 1);
    callAnonymously(console, "bob@127.0.0.1:" + std::to_string(callee.port()));
    for (int i = 0; i < 15; ++i) console.poll();
    EXPECT_EQ(console.count(CALLCODE_NOT_ANSWERED), 1);
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_OUTGOING_RINGING);
    console.c.lib.m_callButton = false;
}

TEST(CallStatePoll, RedialReportsEachReceiveTimeOut) {
    Peer sender;
    Console console;
    StationProfile s = makeStation(("127.0.0.1:" + std::to_string(sender.port())).c_str(), PROTOCOL_RTP, CODEC_L16);
    s.redial = 1;
    console.c.lib.NewProfile(&s);
    ASSERT_EQ(console.c.lib.Mic(true), QString());
    ASSERT_EQ(console.c.lib.Connect(true), QString());
    ASSERT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    const int port = console.c.localPort();
    for (uint16_t i = 0; i < 20; ++i) {
        sender.sendTo(port, rtpPacket(12 + 96, i, 0x1234, i * 48u));
        console.poll();
    }
    console.clearCalls();
    // The status as each code 20 is reported, and when.
    struct Report {
        int status;
        qint64 ms;
    };
    std::vector<Report> reports;
    QElapsedTimer clock;
    clock.start();
    const QMetaObject::Connection watch = QObject::connect(
        &console.c.lib, &CZuzeLib::UpdateCall, &console.c.lib,
        [&](QString, int code) {
            if (code == CALLCODE_RECEIVE_TIMEOUT)
                reports.push_back({console.c.lib.m_init.receiveStatus & 7, clock.elapsed()});
        },
        Qt::DirectConnection);
    // The sender stops: each time-out the engine reports gives one code 20,
    // and the wait for data starts again.
    ASSERT_TRUE(console.pollUntil([&] { return console.count(CALLCODE_RECEIVE_TIMEOUT) == 2; }, 20000));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].status, RECEIVE_RESET);
    EXPECT_EQ(reports[1].status, RECEIVE_RESET);
    // The engine's time-out is two seconds of audio, which the device clock
    // never runs ahead of: a lasting silence is reported again only when the
    // engine has waited anew.
    EXPECT_GE(reports[1].ms - reports[0].ms, kRepeatedTimeOutMs);
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    QObject::disconnect(watch);
    console.c.lib.m_callButton = false;
}

TEST(CallStatePoll, CompatibilityModeThreeMutesInsteadOfHangingUp) {
    Peer peer;
    Console console;
    StationProfile s = makeStation(("127.0.0.1:" + std::to_string(peer.port())).c_str(), PROTOCOL_RTP, CODEC_G722);
    s.compMode = 3;
    console.c.lib.NewProfile(&s);
    ASSERT_EQ(console.c.lib.Connect(true), QString());
    EXPECT_TRUE(console.saw(CALLCODE_COMPAT_WAITING));
    EXPECT_EQ(console.c.lib.Mic(true), QString());
    EXPECT_TRUE(console.saw(CALLCODE_CALL_ON));
    console.clearCalls();
    EXPECT_EQ(console.c.lib.Mic(false), QString());
    EXPECT_TRUE(console.c.lib.m_inputMuted);
    EXPECT_TRUE(console.c.lib.m_callButton.load());
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    EXPECT_TRUE(console.calls().empty());
    EXPECT_EQ(console.c.lib.Mic(true), QString());
    EXPECT_FALSE(console.c.lib.m_inputMuted);
    EXPECT_EQ(console.calls(), (std::vector<std::pair<QString, int>>{{QString(), CALLCODE_CALL_ON}}));
    console.c.lib.m_callButton = false;
}

namespace {

// The level of a 1 kHz tone in what a peer received of an L16 stereo
// stream at 44.1 kHz (payload type 10, 16-bit big-endian samples) over
// `ms`; 0 when nothing came.
double receivedToneLevel(const Peer& peer, int ms) {
    std::vector<int32_t> left;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        const std::vector<uint8_t> p = peer.receive(100);
        if (p.size() < 12 || p[1] != 10) continue;
        size_t header = 12 + 4 * (p[0] & 0x0F);
        if ((p[0] & 0x10) && p.size() >= header + 4) header += 4 + 4 * ((p[header + 2] << 8) | p[header + 3]);
        for (size_t i = header; i + 3 < p.size(); i += 4)
            left.push_back(static_cast<int32_t>(static_cast<int16_t>((p[i] << 8) | p[i + 1])) * 65536);
    }
    if (left.size() < 4410) return 0;
    return vexatest::ToneAmplitude(left.data() + left.size() - 4410, 4410, 1, 1000, 44100);
}

}  // namespace

// Compatibility mode 3: the call button mutes a call instead of ending it;
// a hang-up while muted ends the call, the audio, the engine and the mute,
// so the next call carries the input at its level.
TEST(CallStatePoll, AHangUpWhileMutedEndsTheCallAndTheMute) {
    VirtualDeviceConfig d = vexatest::studioDevice();
    d.rates = {{44100, 44100}, {48000, 48000}};
    VirtualInputSource tone;
    tone.kind = VirtualInputSource::Kind::Tone;
    tone.frequency = 1000;
    tone.level = 0.5;
    d.sources = {tone, tone};
    Peer peer;
    Console console(3, 20, d);
    bool engineRuns = false;
    QObject::connect(&console.c.lib, &CZuzeLib::ZuzeActive, &console.c.lib, [&](bool on) { engineRuns = on; },
                     Qt::DirectConnection);
    StationProfile s = makeStation(("127.0.0.1:" + std::to_string(peer.port())).c_str(), PROTOCOL_RTP, CODEC_L16);
    s.compMode = 3;
    s.channels = 2;
    s.sampleRate = 44100;
    s.bitrate = 44100 * 2 * 16;
    console.c.lib.NewProfile(&s);
    ASSERT_EQ(console.c.lib.Connect(true), QString());
    ASSERT_EQ(console.c.lib.Mic(true), QString());
    EXPECT_NEAR(receivedToneLevel(peer, 500), 0.5, 0.1) << "the first call at level";
    ASSERT_EQ(console.c.lib.Mic(false), QString());
    ASSERT_TRUE(console.c.lib.m_inputMuted);
    EXPECT_LT(receivedToneLevel(peer, 500), 0.001) << "muted";

    EXPECT_EQ(console.c.lib.Connect(false), QString());
    EXPECT_FALSE(console.c.lib.m_callButton.load());
    EXPECT_FALSE(console.c.lib.m_inputMuted);
    EXPECT_EQ(console.c.lib.m_engine, nullptr);
    EXPECT_FALSE(engineRuns) << "the station chooser is free again";
    EXPECT_FALSE(AudioIsOn.load());
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_IDLE);

    while (!peer.receive(50).empty()) {
    }
    ASSERT_EQ(console.c.lib.Connect(true), QString());
    ASSERT_EQ(console.c.lib.Mic(true), QString());
    EXPECT_NEAR(receivedToneLevel(peer, 500), 0.5, 0.1) << "the next call at level";
    console.c.lib.Mic(false);
}

namespace {

// baresip on 127.0.0.1 answering every call at once, with a sine as its
// source; its SIP trace goes to its log.
class BaresipPeer {
public:
    BaresipPeer() : dir_(vexatest::makeTempDir("vexa-baresip")), port_(vexatest::freePort(vexatest::Proto::Udp)) {
        const int rtp = vexatest::freePort(vexatest::Proto::Udp);
        vexatest::writeFile(dir_ + "/config",
                            "poll_method epoll\n"
                            "sip_listen 127.0.0.1:" + std::to_string(port_) + "\n"
                            "audio_player aubridge,vexa\n"
                            "audio_source ausine,440\n"
                            "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n"
                            "audio_alert aubridge,vexa\n"
                            "module_path /usr/lib/baresip/modules\n"
                            "module g722.so\nmodule ausine.so\nmodule aubridge.so\n"
                            "module_app account.so\n"
                            "rtp_ports " + std::to_string(rtp) + "-" + std::to_string(rtp + 20) + "\n");
        vexatest::writeFile(dir_ + "/accounts",
                            "<sip:bob@127.0.0.1:" + std::to_string(port_) + ">;regint=0;answermode=auto\n");
        vexatest::writeFile(dir_ + "/contacts", "");
    }
    bool start() {
        return process_.start({"baresip", "-f", dir_, "-s", "-4"}, dir_ + "/log") &&
               process_.waitUntilHolding(port_, vexatest::Proto::Udp, 10000);
    }
    int port() const { return port_; }
    std::string log() const { return process_.log(); }

private:
    std::string dir_;
    int port_;
    vexatest::PeerProcess process_;
};

}  // namespace

TEST(CallStatePoll, CallToAnAutoAnsweringPeerAndATextMessage) {
    ASSERT_TRUE(vexatest::haveProgram("baresip"));
    BaresipPeer bob;
    ASSERT_TRUE(bob.start()) << bob.log();
    std::atomic<int> received{0};
    Console console;
    bool answered = false;
    QObject::connect(&console.c.lib, &CZuzeLib::sipMessageAnswered, &console.c.lib, [&] { answered = true; });
    console.c.lib.setReceiveObserver([&](const uint8_t*, int, int) { ++received; });
    callAnonymously(console, "bob@127.0.0.1:" + std::to_string(bob.port()));
    // Nothing is sent while the call rings: no RTP socket exists before the answer.
    EXPECT_TRUE(console.c.lib.m_audioSockets.empty());
    ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_ANSWERED) || console.saw(CALLCODE_ENDED); },
                                  15000))
        << bob.log();
    std::vector<int> codes;
    for (const auto& call : console.calls())
        if (call.second == CALLCODE_INVITING || call.second == CALLCODE_ANSWERED || call.second == CALLCODE_STREAM_UP)
            codes.push_back(call.second);
    EXPECT_EQ(codes, std::vector<int>({CALLCODE_INVITING, CALLCODE_ANSWERED, CALLCODE_STREAM_UP}));
    EXPECT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
    EXPECT_FALSE(console.c.lib.m_audioSockets.empty());
    EXPECT_TRUE(console.pollUntil([&] { return received.load() > 10; }, 10000)) << bob.log();

    char text[] = "hello";
    EXPECT_EQ(console.c.lib.TextMessageFromRemote(text), QStringLiteral("::hello::"));
    // This baresip has no message handler: it receives the MESSAGE and
    // refuses it, so no answer event follows.
    EXPECT_TRUE(console.pollUntil([&] { return bob.log().find("CSeq: 1 MESSAGE") != std::string::npos; }, 10000));
    EXPECT_FALSE(answered);
    const std::string log = bob.log();
    EXPECT_NE(log.find("MESSAGE sip:"), std::string::npos) << log;
    EXPECT_NE(log.find("Content-Type: text/plain"), std::string::npos) << log;
    EXPECT_NE(log.find("\nhello"), std::string::npos) << log;
    console.c.lib.setReceiveObserver(nullptr);
    EXPECT_EQ(console.c.lib.Mic(false), QString());
}
