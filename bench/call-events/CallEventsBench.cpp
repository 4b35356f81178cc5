// How a SIP call on air fares when the world around it misbehaves, measured
// through the controller with the program's own settings, polled every
// 100 ms as the window polls it, in a call from a caller of the
// benchmark's own (a UDP socket that writes its requests itself, with
// kamailio as the program's registrar):
//   cancel_flood      fifty second callers INVITE and CANCEL within a second
//                     (tests/support/second_callers.py), then the peer's BYE;
//   busy_flood        sipp calls fifty times a second for ten seconds, and
//                     the peer's BYE comes in the middle of it;
//   storm_600, storm_5000, scan_60s
//                     a storm of OPTIONS (what a SIP scanner sends to any
//                     public address): 600 at 500 a second from one port
//                     of the peer's own address, with the peer's BYE just
//                     after it; 5000 at 1000 a second from many ports of
//                     another address, with the BYE in the middle of it;
//                     a scan of 20 a second for a minute, with the BYE at
//                     its end; then a caller from a third address, whom
//                     the program takes;
//   storm_memory      three storms of 5000 at 1000 a second, one after the
//                     other, during a call;
//   tcp_hoard_1000, tcp_hoard_64x16
//                     SIP over TCP (the program's setting, the peer and
//                     the next caller calling over TCP): while one address
//                     holds 1000 idle connections to the program's SIP
//                     port, or 64 addresses 16 each (opening again what
//                     the program closes), the peer's BYE, then a caller
//                     from a third address, whom the program takes;
//   move_before, move_at_answer, move_after_100ms, move_after_500ms
//                     the peer moves its media to a new port with a
//                     re-INVITE and leaves its old port just before the
//                     re-INVITE, at its answer, or 100 or 500 ms after it;
//                     the re-INVITE comes at a random moment between two
//                     of the controller's polls;
//   hold_sendonly, hold_inactive, hold_no_address, hold_port_0
//                     the peer holds the call with a re-INVITE (a=sendonly,
//                     a=inactive, c=0.0.0.0, m=audio 0), sending nothing
//                     from just before it, and after 2 s takes it back with
//                     a sendrecv re-INVITE, starting its stream anew (a new
//                     SSRC) the moment the answer comes; each re-INVITE at
//                     a random moment between two polls;
//   hold_music_lost   the peer holds the call with a=sendonly and sends on
//                     (music on hold); the network loses one of its
//                     packets just before it takes the call back;
//   held_30s          the peer holds the call (a=inactive, sending nothing)
//                     for 30 s, with the program's default no-audio
//                     time-out of 5 s; it runs once, as it waits its time
//                     out whatever happens.
// The floods' figure is the time from the peer's BYE until the controller
// reports the call ended; "return_stream_s" the time from the BYE to the
// last datagram of the return stream at the peer; "answers_s" the slowest
// final answer a second caller had (from its INVITE). A storm's figure is
// the time from the peer's BYE until the call is reported ended, with
// "return_stream_s" as for the floods and "ring_s" the time from the next
// caller's INVITE until the controller reports it (it answers at once);
// storm_memory's counters are the growth of the process's resident memory
// from before the first storm to after the third ("rss_growth_mb") and from
// after the first to after the third ("rss_creep_mb"). A hoard's figures
// are a storm's, with "answer_s" the time from the next caller's INVITE
// until the program's 200 came (the program answers at its next poll) and
// "rss_growth_mb" the growth of the resident memory from before the hoard
// to after the next caller's call. The BYE goes just
// after one of the controller's polls, so the figure holds a whole poll's
// wait. A move's figure is
// the longest silence of the played output (in 20 ms windows) from the
// move on. A hold's figures: "rtp_after_hold_ms" the last datagram of the
// return stream at the peer after the hold's answer arrived there (0 when
// none came; also the case's time, in seconds), "return_back_ms" the first
// one after the resume's answer arrived, "played_again_ms" the time from
// the peer's first datagram after the resume until the output plays it
// (its first packets carry a tone of their own, the rest the peer's tone:
// the first 20 ms window carrying either, the windows counted from the
// output's frame at the moment that datagram went); a figure whose event
// did not come within the 2 s watched is set to 2000. hold_music_lost's
// figure is the longest silence of the output (in 20 ms windows) from the
// resume on. held_30s's figure "stayed_up" is
// 1 when the call was still up and nothing had ended it after the 30 s,
// else 0, and its time how long it stayed up on hold. A side that does
// not see its event within the cap is reported "not within" it (see
// scripts/bench_ratios.py).
// Goals (goals.txt): the figures the program must meet; there is no peer to
// run beside it, since what is measured is the program's own answer to
// its peers.
#include <benchmark/benchmark.h>

#include <QString>
#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CallerScene.h"
#include "ConnectionHoard.h"
#include "EventOutcome.h"
#include "HeldCall.h"
#include "KamailioPeer.h"
#include "OptionsStorm.h"
#include "PeerProcess.h"
#include "SecondCallers.h"
#include "SipStatus.h"
#include "SippPeer.h"
#include "TestApplication.h"

namespace {

using ctltest::CallScene;
using ctltest::Clock;

constexpr int kBusyRate = 50;         // callers a second
constexpr int kBusyCallers = 500;     // ten seconds of them
constexpr int kByeIntoFloodMs = 5000;
constexpr int kCapMs = 60000;
constexpr int kAfterMoveMs = 2000;
constexpr int kLongHoldMs = 30000;
constexpr int kDefaultNoAudioSeconds = 5;

using Outcome = benchsupport::EventOutcome;

// The slowest busy answer to an INVITE in sipp's message trace, in seconds
// from the INVITE; negative when an INVITE had no final answer at all. (A
// caller that comes once the call has ended rings, and is no second caller.)
double slowestAnswer(const vexatest::SippPeer& sipp) {
    std::map<std::string, double> invited;
    std::map<std::string, double> answered;
    std::set<std::string> busy;
    for (const vexatest::SippMessage& m : sipp.messages()) {
        if (m.at < 0) continue;
        const std::string start = m.startLine();
        const std::string callId = m.header("Call-ID");
        if (!m.received && start.rfind("INVITE ", 0) == 0 && !invited.count(callId)) invited[callId] = m.at;
        const int status = start.rfind("SIP/2.0 ", 0) == 0 ? std::atoi(start.c_str() + 8) : 0;
        if (m.received && status >= sipstack::kStatusOk && m.header("CSeq").find("INVITE") != std::string::npos &&
            !answered.count(callId)) {
            answered[callId] = m.at;
            if (status == sipstack::kStatusBusyHere) busy.insert(callId);
        }
    }
    double slowest = 0;
    for (const auto& [callId, from] : invited) {
        const auto answer = answered.find(callId);
        if (answer == answered.end()) return -1;
        if (!busy.count(callId)) continue;
        double d = answer->second - from;
        if (d < 0) d += 24 * 3600.0;  // across midnight
        slowest = std::max(slowest, d);
    }
    return invited.empty() ? -1 : slowest;
}

// The slowest answer the second callers had, in seconds; negative when
// one never came.
double slowestCallerAnswer(const vexatest::SecondCallers& callers, size_t count) {
    const std::vector<double> times = callers.answerTimesMs();
    double slowest = 0;
    for (double ms : times) {
        if (ms < 0) return -1;
        slowest = std::max(slowest, ms / 1000.0);
    }
    return times.size() == 2 * count ? slowest : -1;
}

// The peer's BYE and what it ended: the figure and the return stream's counter.
void hangUp(CallScene& scene, Outcome& o) {
    long long byeToEnd = -1;
    if (!scene.hangUp(&byeToEnd)) {
        o.seconds = kCapMs / 1000.0;
        o.capped = true;
        return;
    }
    o.seconds = byeToEnd / 1000.0;
    o.counters["return_stream_s"] = scene.returnStreamAfterBye() / 1000.0;
}

// kamailio as the program's registrar, and the call up in the scene; what
// went wrong, empty when it is up.
std::string startCall(vexatest::KamailioPeer& kamailio, CallScene& scene) {
    if (!kamailio.start()) return "kamailio did not start: " + kamailio.log();
    scene.start(kamailio);
    return scene.up() ? std::string() : "the call did not come up";
}

// One repetition on a call on air (kamailio as the program's registrar,
// SIP over the transport): run's outcome, or what kept the call from
// coming up.
Outcome onCall(const std::function<Outcome(CallScene&)>& run,
               vexatest::SipCaller::Transport transport = vexatest::SipCaller::Transport::Udp) {
    vexatest::KamailioPeer kamailio(vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg");
    CallScene scene(transport);
    const std::string failure = startCall(kamailio, scene);
    return failure.empty() ? run(scene) : Outcome::failed(failure);
}

enum class Flood { Cancels, Busy };

Outcome runFlood(Flood flood) {
    Outcome o;
    vexatest::KamailioPeer kamailio(vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg");
    CallScene scene;
    const std::string failure = startCall(kamailio, scene);
    if (!failure.empty()) return Outcome::failed(failure);
    ctltest::Console& console = scene.console;
    const std::string agent = console.sipAgent();
    if (flood == Flood::Cancels) {
        const std::vector<int> delays = ctltest::fiftyWhoGiveUp();
        vexatest::SecondCallers callers;
        if (!callers.start(ctltest::hostOf(agent), ctltest::portOf(agent), delays, ctltest::kFiftySpacingMs))
            return Outcome::failed("the callers did not start");
        int exitCode = -1;
        console.pollUntil(
            [&] {
                exitCode = callers.wait(10);
                return exitCode != -1;
            },
            kCapMs);
        o.counters["answers_s"] = slowestCallerAnswer(callers, delays.size());
        if (o.counters["answers_s"] < 0) o.counters["answers_s"] = kCapMs / 1000.0;
        hangUp(scene, o);
    } else {
        // A flood caller who comes once the call has ended rings, and gives up.
        console.c.lib.m_autoAnswer = false;
        vexatest::SippPeer sipp;
        const std::string scenario =
            sipp.instantiate(ctltest::ownScenario("uac_flood_busy.xml"), {{"ANSWER_MS", std::to_string(kCapMs)}});
        if (scenario.empty() ||
            !sipp.start(scenario, agent, {"-r", std::to_string(kBusyRate), "-m", std::to_string(kBusyCallers)}))
            return Outcome::failed("sipp did not start");
        console.pollUntil([] { return false; }, kByeIntoFloodMs);
        hangUp(scene, o);
        console.pollUntil([&] { return sipp.wait(10) != -1; }, kCapMs);
        const double slowest = slowestAnswer(sipp);
        o.counters["answers_s"] = slowest < 0 ? kCapMs / 1000.0 : slowest;
    }
    return o;
}

struct Storm {
    vexatest::OptionsStorm::Plan plan;
    int byeAfter;  // requests of the storm sent before the peer's BYE
};

const Storm kStorm600{{600, 500, 1, "127.0.0.1"}, 600};
const Storm kStorm5000{{5000, 1000, 200, "127.0.0.3"}, 2500};
const Storm kScan60s{{1200, 20, 1, "127.0.0.3"}, 1200};
constexpr int kMemoryStorms = 3;
constexpr double kBytesPerMb = 1024.0 * 1024.0;

// The process's resident memory in MB (VmRSS), negative when unknown.
double residentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0 / kBytesPerMb;
    return -1;
}

Outcome runStorm(const Storm& storm) {
    return onCall([&](CallScene& scene) {
        Outcome o;
        ctltest::Console& console = scene.console;
        const std::string agent = console.sipAgent();
        vexatest::OptionsStorm scanner(ctltest::hostOf(agent), ctltest::portOf(agent), storm.plan);
        if (!scanner.ok()) return Outcome::failed("the storm did not start");
        console.pollUntil([&] { return scanner.sent() >= storm.byeAfter; }, 10 * kCapMs);
        hangUp(scene, o);
        const ctltest::NextCaller next = ctltest::callFromElsewhere(console);
        const bool taken = next.status == sipstack::kStatusOk && next.ringMs >= 0;
        o.counters["ring_s"] = taken ? next.ringMs / 1000.0 : kCapMs / 1000.0;
        return o;
    });
}

Outcome runStormMemory() {
    return onCall([&](CallScene& scene) {
        Outcome o;
        ctltest::Console& console = scene.console;
        const std::string agent = console.sipAgent();
        const double before = residentMb();
        double afterFirst = before;
        double after = before;
        for (int i = 0; i < kMemoryStorms; ++i) {
            vexatest::OptionsStorm scanner(ctltest::hostOf(agent), ctltest::portOf(agent), kStorm5000.plan);
            if (!scanner.ok()) return Outcome::failed("the storm did not start");
            console.pollUntil([&] { return scanner.done(); }, 10 * kCapMs);
            console.pollUntil([] { return false; }, 1000);  // the last answers
            after = residentMb();
            if (i == 0) afterFirst = after;
        }
        if (before < 0) return Outcome::failed("no VmRSS");
        o.counters["rss_growth_mb"] = after - before;
        o.counters["rss_creep_mb"] = after - afterFirst;
        hangUp(scene, o);
        return o;
    });
}

constexpr int kHoardUpMs = 30000;

// The call over TCP while the hoard holds connections to the program (see
// the top).
Outcome runHoard(const vexatest::ConnectionHoard::Plan& plan) {
    return onCall(
        [&](CallScene& scene) {
            Outcome o;
            ctltest::Console& console = scene.console;
            const std::string agent = console.sipAgent();
            const double before = residentMb();
            vexatest::ConnectionHoard hoard(ctltest::hostOf(agent), ctltest::portOf(agent), plan);
            if (!hoard.ok()) return Outcome::failed("the limit of open files is too low for the hoard");
            if (!console.pollUntil([&] { return hoard.settled(); }, kHoardUpMs))
                return Outcome::failed("the hoard did not settle");
            hangUp(scene, o);
            const ctltest::NextCaller next = ctltest::callFromElsewhere(console, vexatest::SipCaller::Transport::Tcp);
            const bool taken = next.status == sipstack::kStatusOk && next.ringMs >= 0;
            o.counters["ring_s"] = taken ? next.ringMs / 1000.0 : kCapMs / 1000.0;
            o.counters["answer_s"] = taken && next.okMs >= 0 ? next.okMs / 1000.0 : kCapMs / 1000.0;
            o.counters["rss_growth_mb"] = residentMb() - before;
            return o;
        },
        vexatest::SipCaller::Transport::Tcp);
}

Outcome runMove(int leavesMs) {
    Outcome o;
    vexatest::KamailioPeer kamailio(vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg");
    CallScene scene;
    const std::string failure = startCall(kamailio, scene);
    if (!failure.empty()) return Outcome::failed(failure);
    ctltest::Console& console = scene.console;
    const size_t moveWindow = ctltest::windowsPlayed(console);
    const int status = scene.move(leavesMs);
    if (status != 200) return Outcome::failed("the re-INVITE had " + std::to_string(status));
    console.pollUntil([] { return false; }, std::max(leavesMs, 0) + kAfterMoveMs);
    o.seconds = ctltest::longestSilenceMs(ctltest::playedLevels(console, ctltest::kPeerHz), moveWindow) / 1000.0;
    if (!ctltest::tonePlays(console)) o.error = "the peer was not heard from its new port";
    long long unused = 0;
    scene.hangUp(&unused);
    return o;
}

// The peer holds the call with the kind's offer and takes it back (see the
// top); the figures of both re-INVITEs.
Outcome runHold(const ctltest::HoldKind& kind) {
    // The peer's stream once resumed; it outlives the scene's pacer.
    ctltest::ResumedStream resumed;
    return onCall([&](CallScene& scene) {
        Outcome o;
        ctltest::Console& console = scene.console;
        const int held = scene.reinvite(ctltest::holdOffer(kind, scene), nullptr, CallScene::Moment::BetweenPolls,
                                        [&] { scene.sender.reset(); });
        if (held != sipstack::kStatusOk) return Outcome::failed("the hold had " + std::to_string(held));
        const Clock::time_point heldAt = scene.caller.answeredAt();
        console.pollUntil([] { return false; }, ctltest::kHeldMs);
        const long long lastMs = ctltest::arrivalsAfter(*scene.returned, heldAt).lastMs;
        o.seconds = std::max(lastMs, 0LL) / 1000.0;
        o.counters["rtp_after_hold_ms"] = std::max(lastMs, 0LL);

        // The output's frame when the resumed stream's first datagram goes.
        size_t resumedAt = 0;
        const int back = scene.reinvite(
            ctltest::resumeOffer(scene),
            [&] {
                resumedAt = ctltest::framesPlayed(console);
                scene.sender = ctltest::peerStream(scene, resumed);
            },
            CallScene::Moment::BetweenPolls);
        if (back != sipstack::kStatusOk) return Outcome::failed("the resume had " + std::to_string(back));
        console.pollUntil([] { return false; }, ctltest::kHeldMs);
        const long long firstMs = ctltest::arrivalsAfter(*scene.returned, scene.caller.answeredAt()).firstMs;
        o.counters["return_back_ms"] = firstMs < 0 ? ctltest::kHeldMs : firstMs;
        // The output in windows from that frame on, and the first of them
        // that plays the resumed stream.
        const std::vector<double> first = ctltest::playedLevels(console, ctltest::kFirstPacketsHz, resumedAt);
        const std::vector<double> rest = ctltest::playedLevels(console, ctltest::kPeerHz, resumedAt);
        int playedMs = ctltest::kHeldMs;
        for (size_t i = 0; i < first.size() && i < rest.size(); ++i)
            if (first[i] > ctltest::kPlaying || rest[i] > ctltest::kPlaying) {
                playedMs = std::min(playedMs, static_cast<int>(i) * ctltest::kWindowMs);
                break;
            }
        o.counters["played_again_ms"] = playedMs;
        long long unused = 0;
        scene.hangUp(&unused);
        return o;
    });
}

// The peer holds the call and sends on (see the top); the network loses
// a packet of it before the resume.
Outcome runMusicOnHold(const ctltest::HoldKind& kind) {
    return onCall([&](CallScene& scene) {
        Outcome o;
        ctltest::Console& console = scene.console;
        const int held = scene.reinvite(ctltest::holdOffer(kind, scene), nullptr, CallScene::Moment::BetweenPolls);
        if (held != sipstack::kStatusOk) return Outcome::failed("the hold had " + std::to_string(held));
        console.pollUntil([] { return false; }, ctltest::kHeldMs);
        const size_t resumeWindow = ctltest::windowsPlayed(console);
        const int back = scene.reinvite(ctltest::resumeOffer(scene), nullptr, CallScene::Moment::BetweenPolls,
                                        [&] { ctltest::loseAPacketBeforeTheResume(scene); });
        if (back != sipstack::kStatusOk) return Outcome::failed("the resume had " + std::to_string(back));
        console.pollUntil([] { return false; }, ctltest::kHeldMs);
        o.seconds =
            ctltest::longestSilenceMs(ctltest::playedLevels(console, ctltest::kPeerHz), resumeWindow) / 1000.0;
        long long unused = 0;
        scene.hangUp(&unused);
        return o;
    });
}

// The peer holds the call for 30 s sending nothing, with the program's
// default no-audio time-out.
Outcome runLongHold() {
    return onCall([&](CallScene& scene) {
        Outcome o;
        ctltest::Console& console = scene.console;
        if (scene.program.lib().m_rtpTimeout != kDefaultNoAudioSeconds)
            return Outcome::failed("the no-audio time-out is not the program's default");
        const vexatest::SipCaller::Offer inactive("127.0.0.1", scene.peer.port(), "", "inactive");
        const int held = scene.reinvite(vexatest::SipCaller::g722Offer(inactive), nullptr,
                                        CallScene::Moment::BetweenPolls, [&] { scene.sender.reset(); });
        if (held != sipstack::kStatusOk) return Outcome::failed("the hold had " + std::to_string(held));
        const Clock::time_point heldAt = scene.caller.answeredAt();
        const auto ended = [&] {
            return ctltest::sawTheCallEnd(console) || scene.program.timeouts.load() > 0 ||
                   console.c.lib.m_callState.load() != CALL_CONNECTED;
        };
        console.pollUntil(ended, kLongHoldMs);
        const bool stayedUp = !ended();
        o.seconds = ctltest::msBetween(heldAt, Clock::now()) / 1000.0;
        o.counters["stayed_up"] = stayedUp ? 1 : 0;
        if (stayedUp) {
            long long unused = 0;
            scene.hangUp(&unused);
        }
        return o;
    });
}

// The hold case's name and the kind it holds with.
struct HoldCase {
    const char* name;
    const char* kind;
};
const HoldCase kHoldCases[] = {
    {"hold_sendonly", "sendonly"},
    {"hold_inactive", "inactive"},
    {"hold_no_address", "the address 0.0.0.0"},
    {"hold_port_0", "the audio removed"},
};

// The hold kind of that name (one of holdKinds()).
const ctltest::HoldKind& holdKindNamed(const std::string& name) {
    const std::vector<ctltest::HoldKind>& kinds = ctltest::holdKinds();
    return *std::find_if(kinds.begin(), kinds.end(), [&](const ctltest::HoldKind& k) { return name == k.name; });
}

void registerCase(const std::string& name, std::function<Outcome()> run, int repetitions = 0) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
        (name + "/vexa").c_str(), [run](benchmark::State& state) { benchsupport::MeasureEvent(state, run); });
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    if (repetitions > 0) b->Repetitions(repetitions);
}

}  // namespace

int main(int argc, char** argv) {
    // The controller's application without a display, on the virtual studio.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VEXA_AUDIO_BACKEND", "virtual", 0);
    registerCase("cancel_flood", [] { return runFlood(Flood::Cancels); });
    registerCase("busy_flood", [] { return runFlood(Flood::Busy); });
    registerCase("storm_600", [] { return runStorm(kStorm600); });
    registerCase("storm_5000", [] { return runStorm(kStorm5000); });
    registerCase("scan_60s", [] { return runStorm(kScan60s); });
    registerCase("storm_memory", [] { return runStormMemory(); });
    // One address's 1000 idle connections, and 64 addresses' 16 each.
    const std::vector<vexatest::ConnectionHoard::Named> hoards = vexatest::ConnectionHoard::strangersHoards();
    registerCase("tcp_hoard_1000", [plan = hoards[0].plan] { return runHoard(plan); });
    registerCase("tcp_hoard_64x16", [plan = hoards[2].plan] { return runHoard(plan); });
    registerCase("move_before", [] { return runMove(-1); });
    registerCase("move_at_answer", [] { return runMove(0); });
    registerCase("move_after_100ms", [] { return runMove(100); });
    registerCase("move_after_500ms", [] { return runMove(500); });
    for (const HoldCase& c : kHoldCases) {
        const ctltest::HoldKind& kind = holdKindNamed(c.kind);
        registerCase(c.name, [&kind] { return runHold(kind); });
    }
    const ctltest::HoldKind& sendonly = holdKindNamed("sendonly");
    registerCase("hold_music_lost", [&sendonly] { return runMusicOnHold(sendonly); });
    registerCase("held_30s", [] { return runLongHold(); }, 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The platform's objects go while the application still exists.
    vexatest::deleteTestApplication();
    return 0;
}
