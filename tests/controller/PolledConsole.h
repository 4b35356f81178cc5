// A controller driven as the console drives it, for the tests that run SIP
// calls and RTP stations against real peers: the virtual studio as input
// and output, the 100 ms poll, the message boxes and the poll at which
// each call-state report came; and the call set-ups those tests share.
#pragma once

#include <QElapsedTimer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AudioSystem.h"
#include "CodecId.h"
#include "ControllerFixture.h"
#include "KamailioPeer.h"
#include "SippPeer.h"
#include "SipAgentPort.h"
#include "StationProtocol.h"
#include "VirtualAudioBackend.h"
#include "VirtualStudio.h"
#include "xplatform.h"

namespace ctltest {

constexpr int kPollMs = 100;

inline std::string sipScenario(const std::string& name) {
    return vexatest::sourceDir() + "/tests/sip/scenarios/" + name;
}
inline std::string ownScenario(const std::string& name) {
    return vexatest::sourceDir() + "/tests/controller/scenarios/" + name;
}

struct Console {
    std::vector<std::pair<QString, QString>> boxes;
    std::vector<int> pollOfCode;  // the poll count at each report
    int polls = 0;
    VirtualAudioBackend* backend = nullptr;
    Controller c;

    explicit Console(int retries = 3, int answerSeconds = 20,
                     const VirtualDeviceConfig& device = vexatest::studioDevice()) {
        backend = vexatest::installStudio(device);
        ControlZuzeLib = &c.lib;  // the engine's datagrams leave through the controller
        c.lib.Input = studioChannels();
        c.lib.Output = studioChannels();
        // Calls take their media ports from a free port on, not from 5004
        // where every test's calls would meet.
        c.lib.SetSIPDefaults(QString::number(vexatest::freePort(vexatest::Proto::Udp)), QString(), 0, 0, 0, 0, {},
                             retries, answerSeconds, false);
        c.lib.setMessageHook([this](const QString& title, const QString& text) { boxes.emplace_back(title, text); });
        QObject::connect(&c.lib, &CZuzeLib::UpdateCall, &c.lib,
                         [this](QString, int) { pollOfCode.push_back(polls); }, Qt::DirectConnection);
        c.lib.InitTimer(kPollMs);
        callNoticeShown = false;
    }
    void poll() {
        ++polls;
        c.lib.ConnectionTimer();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Polls every 100 ms until done or the deadline.
    bool pollUntil(const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (done()) return true;
            poll();
            waitFor([] { return false; }, kPollMs);
        }
        return done();
    }
    std::vector<std::pair<QString, int>> calls() {
        std::lock_guard<std::mutex> g(c.lock);
        return c.calls;
    }
    bool saw(int code) {
        for (const auto& call : calls())
            if (call.second == code) return true;
        return false;
    }
    int count(int code) {
        int n = 0;
        for (const auto& call : calls()) n += call.second == code;
        return n;
    }
    void clearCalls() {
        std::lock_guard<std::mutex> g(c.lock);
        c.calls.clear();
        pollOfCode.clear();
    }
    // Where the SIP agent listens: the port of its context on the source
    // address the controller chose (an address of this machine).
    std::string sipAgent() {
        const QByteArray local = c.lib.m_localIPv4Text.isEmpty() ? QByteArray("127.0.0.1") : c.lib.m_localIPv4Text;
        return local.toStdString() + ":" + std::to_string(SipAgentPort(c.lib.m_engine));
    }
};

// Calls the callee anonymously with the call button on.
inline void callAnonymously(Console& console, const std::string& server, int codec = CODEC_G722) {
    StationProfile s = makeStation(server.c_str(), PROTOCOL_SIP, codec);
    console.c.lib.NewProfile(&s);
    console.c.lib.m_callButton = true;
    ASSERT_EQ(console.c.lib.Connect(true), QString());
}

// Registers at kamailio with the call button off: free for calls (state 3).
// The station answers an offer in its own format unless answerMode says
// otherwise (StationProfile), and is one of G.722 unless codec names
// another.
inline void listenRegistered(Console& console, vexatest::KamailioPeer& kamailio,
                             const char* server = "nobody@127.0.0.1", int answerMode = STATION_ANSWER_FORCE_FORMAT,
                             int codec = CODEC_G722) {
    StationProfile s = makeStation(server, PROTOCOL_SIP, codec);
    s.answerMode = static_cast<decltype(s.answerMode)>(answerMode);
    std::snprintf(s.user, sizeof s.user, "carol@127.0.0.1:%d", kamailio.port());
    std::snprintf(s.password, sizeof s.password, "secret");
    console.c.lib.NewProfile(&s);
    ASSERT_EQ(console.c.lib.Connect(true), QString());
    ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_CONNECTING); }, 15000)) << kamailio.log();
    ASSERT_EQ(console.c.lib.m_callState.load(), CALL_SIP_FREE);
}

// A call from sipp to the controller: its media at ip1:port1, moved after
// moveMs to ip2:port2 by a re-INVITE whose answer it acknowledges
// ackDelayMs late; it hangs up talkMs after that.
struct MediaCall {
    std::string ip1;
    int port1 = 0;
    int moveMs = 0;
    std::string ip2;
    int port2 = 0;
    int ackDelayMs = 0;
    int talkMs = 0;
    // A call whose media stay where they are for longer than a test runs.
    static MediaCall Staying(const std::string& ip, int port) {
        MediaCall c;
        c.ip1 = c.ip2 = ip;
        c.port1 = c.port2 = port;
        c.moveMs = 60000;
        c.talkMs = 500;
        return c;
    }
};

// sipp makes the call of a scenario (a path) to the controller, registered
// at kamailio and answering at once as the console does on code 19; the
// call is up when this returns.
inline void answerScenarioFrom(Console& console, vexatest::KamailioPeer& kamailio, vexatest::SippPeer& caller,
                               const std::string& scenario) {
    console.c.lib.m_autoAnswer = true;
    listenRegistered(console, kamailio);
    ASSERT_TRUE(caller.start(scenario, console.sipAgent())) << caller.log();
    ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_SENDER_ADOPTED); }, 15000)) << caller.log();
    ASSERT_EQ(console.c.lib.Mic(true), QString());
    ASSERT_TRUE(console.pollUntil([&] { return console.saw(CALLCODE_STREAM_UP); }, 15000)) << caller.log();
    ASSERT_EQ(console.c.lib.m_callState.load(), CALL_CONNECTED);
}

// The call of MediaCall (sipp's scenario of a call whose media move once).
inline void answerCallFrom(Console& console, vexatest::KamailioPeer& kamailio, vexatest::SippPeer& caller,
                           const MediaCall& call) {
    const std::string scenario = caller.instantiate(ownScenario("uac_call_media.xml"),
                                                    {{"IP1", call.ip1},
                                                     {"PORT1", std::to_string(call.port1)},
                                                     {"MOVE_MS", std::to_string(call.moveMs)},
                                                     {"IP2", call.ip2},
                                                     {"PORT2", std::to_string(call.port2)},
                                                     {"ACK_DELAY_MS", std::to_string(call.ackDelayMs)},
                                                     {"TALK_MS", std::to_string(call.talkMs)}});
    answerScenarioFrom(console, kamailio, caller, scenario);
}

#define START_KAMAILIO(name)                                                                \
    ASSERT_TRUE(vexatest::haveProgram("kamailio"));                                         \
    vexatest::KamailioPeer name(vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg");  \
    ASSERT_TRUE(name.start()) << name.log()

}  // namespace ctltest
