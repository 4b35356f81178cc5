// A call on air (CallScene) that its peer holds and takes back with
// re-INVITEs: the kinds of hold a peer writes, the peer's stream started
// anew once it resumes (a new SSRC, its first packets with a tone of their
// own so the output tells whether they played), the return stream's
// arrivals after an answer, and whether anything ended the call. Shared by
// the hold tests and the call-events benchmark.
// Threads: as CallScene's; a resumed stream is paced on a thread of its own.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CallerScene.h"

namespace ctltest {

// How long a peer holds the call, and how long each of its re-INVITEs'
// effects is watched.
constexpr int kHeldMs = 2000;
constexpr uint32_t kResumedSsrc = 0x5E6F7081;
// The resumed stream's first packets carry a tone of their own, so the
// output tells whether they were played.
constexpr double kFirstPacketsHz = 2000;
constexpr int kFirstPackets = 10;

// When the network loses a packet of what the peer sends on hold (music
// on hold) before it takes the call back: the gap plays out (concealed) a
// receive latency later, and the resume comes while the receive path
// still shows it.
constexpr int kLossBeforeResumeMs = 300;

// A kind of hold: the peer's offer, and what the program answers.
struct HoldKind {
    const char* name;
    vexatest::SipCaller::Offer offer;  // the port is the peer's, where it is not 0
    const char* answered;              // the answer's direction
    bool removed;                      // the answer's audio port is 0
    bool peerSends;                    // the peer sends on while it holds the call (music on hold)
};

// sendonly at media or session level, inactive, the address 0.0.0.0,
// the audio removed by port 0.
inline const std::vector<HoldKind>& holdKinds() {
    using Offer = vexatest::SipCaller::Offer;
    static const std::vector<HoldKind> kinds = {
        {"sendonly", Offer("127.0.0.1", 1, "", "sendonly"), "recvonly", false, true},
        {"sendonly for the session", Offer("127.0.0.1", 1, "sendonly", ""), "recvonly", false, true},
        {"inactive", Offer("127.0.0.1", 1, "", "inactive"), "inactive", false, false},
        {"the address 0.0.0.0", Offer("0.0.0.0", 1, "", "sendrecv"), "recvonly", false, true},
        {"the audio removed", Offer("127.0.0.1", 0, "", "sendrecv"), "inactive", true, false},
    };
    return kinds;
}

// The kind's offer from the scene's peer.
inline std::string holdOffer(const HoldKind& kind, const CallScene& scene) {
    vexatest::SipCaller::Offer hold = kind.offer;
    if (hold.mediaPort != 0) hold.mediaPort = scene.peer.port();
    return vexatest::SipCaller::g722Offer(hold);
}

// The offer that takes the call back, both ways, from the scene's peer.
inline std::string resumeOffer(const CallScene& scene) {
    return vexatest::SipCaller::g722Offer("127.0.0.1", scene.peer.port(), 3);
}

// The network loses the next packet of the scene's stream, and the peer
// waits until the gap shows before it resumes.
inline void loseAPacketBeforeTheResume(CallScene& scene) {
    scene.lost = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLossBeforeResumeMs));
}

// A peer's stream started anew: one SSRC, its first packets with the
// tone of kFirstPacketsHz, then the peer's tone, numbered on.
struct ResumedStream {
    ResumedStream() {
        for (int i = 0; i < kFirstPackets; ++i) rest.next();
    }
    std::vector<uint8_t> next() { return sent++ < kFirstPackets ? first.next() : rest.next(); }
    G722ToneSender first{kFirstPacketsHz, kResumedSsrc, 1000};
    G722ToneSender rest{kPeerHz, kResumedSsrc, 1000};
    int sent = 0;
};

// The stream from the scene's peer socket, paced as the scene's own was;
// stopped when the pointer goes.
inline std::unique_ptr<StreamPacer> peerStream(CallScene& scene, ResumedStream& stream) {
    const int local = scene.console.c.localPort();
    const std::string to = scene.console.c.localAddress();
    return std::make_unique<StreamPacer>([&scene, &stream, local, to] { scene.peer.sendTo(to, local, stream.next()); });
}

// The return stream's datagrams at the peer after `from`, and the times
// of the first and last one after it (-1: none).
struct AfterAnswer {
    int datagrams = 0;
    long long lastMs = -1;
    long long firstMs = -1;
};

inline AfterAnswer arrivalsAfter(Arrivals& arrivals, Clock::time_point from) {
    AfterAnswer a;
    for (Clock::time_point t : arrivals.times()) {
        if (t <= from) continue;
        ++a.datagrams;
        a.lastMs = msBetween(from, t);
        if (a.firstMs < 0) a.firstMs = a.lastMs;
    }
    return a;
}

// What ends a call or its media, as the console is told.
inline bool sawTheCallEnd(Console& console) {
    return console.saw(CALLCODE_ENDED) || console.saw(CALLCODE_PEER_HUNG_UP) || console.saw(CALLCODE_SOCKETS_CLOSED) ||
           console.saw(CALLCODE_RECEIVE_TIMEOUT);
}

}  // namespace ctltest
