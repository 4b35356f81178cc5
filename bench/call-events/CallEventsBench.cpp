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
//   move_before, move_at_answer, move_after_100ms, move_after_500ms
//                     the peer moves its media to a new port with a
//                     re-INVITE and leaves its old port just before the
//                     re-INVITE, at its answer, or 100 or 500 ms after it;
//                     the re-INVITE comes at a random moment between two
//                     of the controller's polls.
// The floods' figure is the time from the peer's BYE until the controller
// reports the call ended; "return_stream_s" the time from the BYE to the
// last datagram of the return stream at the peer; "answers_s" the slowest
// final answer a second caller had (from its INVITE). A storm's figure is
// the time from the peer's BYE until the call is reported ended, with
// "return_stream_s" as for the floods and "ring_s" the time from the next
// caller's INVITE until the controller reports it (it answers at once);
// storm_memory's counters are the growth of the process's resident memory
// from before the first storm to after the third ("rss_growth_mb") and from
// after the first to after the third ("rss_creep_mb"). The BYE goes just
// after one of the controller's polls, so the figure holds a whole poll's
// wait. A move's figure is
// the longest silence of the played output (in 20 ms windows) from the
// move on. A side that does not see its event within the cap is reported
// "not within" it (see scripts/bench_ratios.py).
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

#include "CallerScene.h"
#include "EventOutcome.h"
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

// One repetition on a call on air (kamailio as the program's registrar):
// run's outcome, or what kept the call from coming up.
Outcome onCall(const std::function<Outcome(CallScene&)>& run) {
    vexatest::KamailioPeer kamailio(vexatest::sourceDir() + "/tests/sip/data/kamailio.cfg");
    CallScene scene;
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

void registerCase(const std::string& name, std::function<Outcome()> run) {
    benchmark::RegisterBenchmark((name + "/vexa").c_str(),
                                 [run](benchmark::State& state) { benchsupport::MeasureEvent(state, run); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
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
    registerCase("move_before", [] { return runMove(-1); });
    registerCase("move_at_answer", [] { return runMove(0); });
    registerCase("move_after_100ms", [] { return runMove(100); });
    registerCase("move_after_500ms", [] { return runMove(500); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The platform's objects go while the application still exists.
    vexatest::deleteTestApplication();
    return 0;
}
