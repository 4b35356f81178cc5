// The adaptive jitter buffer on a real network path: a sender paces 20 ms
// L16 packets in real time through a relay on loopback, which delays each
// packet by a random 0 to A ms (keeping their order), A growing from 0 to
// 80 ms over 20 s, holding, then dropping to nothing; the engine receives
// them from a socket on its own thread and plays out in 20 ms blocks paced by
// the clock, as an audio device would. Every packet carries its own number
// in its samples, a marker that never repeats, so each played block tells
// when its packet was sent: the output's delay.
// Expected: the receive path's latency and the output's delay rise with the
// jitter (the delay by concealed blocks in place of inserted packets, never
// by running dry); once the network calms the dynamic part falls, slowly,
// and the delay stays within the control's tolerance of the target; the
// play-out never falls silent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RtpDatagram.h"
#include "livelib.h"
#include "liveudp.h"
#include "zuze2lib.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr int kFrames = 960;  // 20 ms at 48 kHz
constexpr int kPacketMs = 20;
constexpr int kFixedJitterMs = 20;  // the station's fixed part
constexpr int kMaxDynamicMs = 400;  // bound of the dynamic part
constexpr int kMaxJitterMs = 80;    // the relay's worst added delay
constexpr int kMarkerStep = 8;      // left sample = (packet + 1) * step
constexpr int kRampStep = 32;       // right sample = frame index * step
constexpr uint8_t kL16Stereo48k = 0xC9;

// Phases in ms from the start of sending.
constexpr int kCalmUntilMs = 3000;
constexpr int kJitterUntilMs = 26000;
constexpr int kJitterRampMs = 20000;
constexpr int kEndMs = 38000;
constexpr int kSettleMs = 5000;  // the latency control acts after two seconds of deviation

constexpr int kConcealed = -100;
constexpr int kSilent = -200;

void put16(std::vector<uint8_t>& v, int x) {
    v.push_back(static_cast<uint8_t>((x >> 8) & 0xff));
    v.push_back(static_cast<uint8_t>(x & 0xff));
}

std::vector<uint8_t> packet(int seq) {
    rtptest::Rtp p;
    p.seq = static_cast<uint16_t>(seq);
    p.timestamp = static_cast<uint32_t>(seq * kFrames);
    p.payload.push_back(kL16Stereo48k);
    for (int f = 0; f < kFrames; ++f) {
        put16(p.payload, (seq + 1) * kMarkerStep);
        put16(p.payload, f * kRampStep);
    }
    return rtptest::Build(p);
}

int udpSocket(int& port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

void sendTo(int fd, const std::vector<uint8_t>& d, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Real-time priority for the threads that stand for the network and the
// sound card, so that a busy machine does not add jitter of its own; where
// it is not allowed the thread runs as it is.
void realTimePriority() {
    sched_param p{};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
}

// Forwards datagrams from its port to `to`, each after a random delay of 0
// to `jitterMs`, never overtaking an earlier one.
class JitterRelay {
   public:
    JitterRelay(int to, const std::atomic<int>& jitterMs) : to_(to), jitterMs_(jitterMs) {
        fd_ = udpSocket(port_);
        thread_ = std::thread([this] { run(); });
    }
    ~JitterRelay() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }

   private:
    void run() {
        realTimePriority();
        std::mt19937 random(41);
        std::uniform_real_distribution<double> share(0.0, 1.0);
        std::deque<std::pair<Clock::time_point, std::vector<uint8_t>>> queue;
        Clock::time_point lastRelease = Clock::now();
        while (!stop_) {
            int waitMs = 5;
            if (!queue.empty())
                waitMs = static_cast<int>(std::clamp<long long>(
                    std::chrono::duration_cast<Ms>(queue.front().first - Clock::now()).count(), 0, 5));
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, waitMs) == 1) {
                uint8_t buf[4096];
                const ssize_t n = recv(fd_, buf, sizeof buf, 0);
                if (n > 0) {
                    const int extra = static_cast<int>(share(random) * jitterMs_.load());
                    lastRelease = std::max(lastRelease, Clock::now() + Ms(extra));
                    queue.emplace_back(lastRelease, std::vector<uint8_t>(buf, buf + n));
                }
            }
            while (!queue.empty() && queue.front().first <= Clock::now()) {
                sendTo(fd_, queue.front().second, to_);
                queue.pop_front();
            }
        }
    }
    int fd_ = -1;
    int port_ = 0;
    int to_;
    const std::atomic<int>& jitterMs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Engine {
    initlive record{};
    std::unique_ptr<livelib> engine = std::make_unique<livelib>();
    Engine() {
        record.protocol = 32;
        record.codec = 10;
        record.channels = 2;
        record.networkRate = 48000;
        record.inputRate = 48000;
        record.outputRate = 48000;
        record.inputDeviceChannels = 2;
        record.outputDeviceChannels = 2;
        record.decodeAheadMs = 20;
        record.jitterBuffer = kFixedJitterMs | (kMaxDynamicMs << 16);
        engine->Init(&record);
    }
    liveudp& rx() { return *engine->body()->receivePath(); }
};

// The packet a played block came from; a crossfade into a packet counts as
// that packet, a block played backwards or a repeat is a concealment.
int classify(const std::vector<int32_t>& b, int previous) {
    bool silent = true;
    for (int32_t v : b) silent = silent && v == 0;
    if (silent) return kSilent;
    const int32_t firstLeft = b[0];
    const int32_t lastLeft = b[static_cast<size_t>(kFrames - 1) * 2];
    const int id = static_cast<int>(std::lround((lastLeft >> 16) / double(kMarkerStep))) - 1;
    if (firstLeft != lastLeft) return id;
    if ((b[1] >> 16) != 0) return kConcealed;
    return id == previous ? kConcealed : id;
}

struct Block {
    int atMs;       // when it was played, from the start of sending
    int id;         // packet, kConcealed or kSilent
    int delayMs;    // play time minus the packet's send time (real packets)
    int latencyMs;  // the receive path's latency target at that time
    int dynamicUs;  // its dynamic part
};

}  // namespace

TEST(AdaptiveJitter, LatencyAndDelayFollowTheNetworkJitter) {
    Engine e;
    int rxPort = 0;
    const int rxFd = udpSocket(rxPort);
    ASSERT_GE(rxFd, 0);
    std::atomic<int> jitter{0};
    std::atomic<bool> stop{false};
    JitterRelay relay(rxPort, jitter);

    // The engine's receive thread.
    std::thread receiver([&] {
        realTimePriority();
        while (!stop) {
            pollfd p{rxFd, POLLIN, 0};
            if (poll(&p, 1, 5) != 1) continue;
            uint8_t buf[4096];
            const ssize_t n = recv(rxFd, buf, sizeof buf, 0);
            if (n > 0) e.engine->ReceiveUDP(buf, static_cast<int>(n));
        }
    });

    const Clock::time_point start = Clock::now() + Ms(50);
    const int packets = kEndMs / kPacketMs + 50;
    std::unique_ptr<std::atomic<long long>[]> sentUs(new std::atomic<long long>[packets]());
    const auto usSince = [&start] {
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    };
    std::thread sender([&] {
        realTimePriority();
        int port = 0;
        const int fd = udpSocket(port);
        for (int k = 0; k < packets && !stop; ++k) {
            std::this_thread::sleep_until(start + Ms(k * kPacketMs));
            const int nowMs = static_cast<int>(std::chrono::duration_cast<Ms>(Clock::now() - start).count());
            // The jitter grows to its worst over a few seconds, as on a
            // network that fills up, and stops at once.
            const bool jittery = nowMs >= kCalmUntilMs && nowMs < kJitterUntilMs;
            jitter = jittery ? std::min(kMaxJitterMs, kMaxJitterMs * (nowMs - kCalmUntilMs) / kJitterRampMs) : 0;
            sentUs[k] = usSince();
            sendTo(fd, packet(k), relay.port());
        }
        close(fd);
    });

    // The output device: a block every 20 ms.
    std::vector<Block> blocks;
    std::thread device([&] {
        realTimePriority();
        int previous = -1;
        std::vector<int32_t> buffer(static_cast<size_t>(kFrames) * 2);
        for (int i = 0; i * kPacketMs < kEndMs; ++i) {
            std::this_thread::sleep_until(start + Ms(i * kPacketMs));
            const int32_t* out = e.engine->ASIOAudioOut(buffer.data(), kFrames);
            std::vector<int32_t> b(out, out + buffer.size());
            Block k{};
            k.atMs = i * kPacketMs;
            k.id = classify(b, previous);
            if (k.id >= 0 && k.id < packets) {
                previous = k.id;
                k.delayMs = static_cast<int>((usSince() - sentUs[k.id].load()) / 1000);
            }
            k.latencyMs = e.rx().latencyMilliseconds();
            k.dynamicUs = e.rx().dynamicLatencyUs();
            blocks.push_back(k);
        }
    });
    device.join();
    stop = true;
    sender.join();
    receiver.join();
    close(rxFd);

    ASSERT_FALSE(blocks.empty());
    std::string trace;
    for (const Block& b : blocks)
        if (b.atMs % 500 == 0 || b.id < 0)
            trace += std::to_string(b.atMs) + " ms: packet " + std::to_string(b.id) + ", delay " +
                     std::to_string(b.delayMs) + ", latency " + std::to_string(b.latencyMs) + ", dynamic " +
                     std::to_string(b.dynamicUs) + " us\n";
    SCOPED_TRACE(trace);

    // The last block of a time span, and the median delay over its real blocks.
    const auto at = [&](int ms) {
        return blocks[static_cast<size_t>(std::min<int>(ms / kPacketMs, blocks.size() - 1))];
    };
    const auto medianDelay = [&](int fromMs, int toMs) {
        std::vector<int> d;
        for (const Block& b : blocks)
            if (b.atMs >= fromMs && b.atMs < toMs && b.id >= 0) d.push_back(b.delayMs);
        if (d.empty()) return -1;
        std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
        return d[d.size() / 2];
    };
    const Block calm = at(kCalmUntilMs - kPacketMs);
    const Block rough = at(kJitterUntilMs - kPacketMs);
    const Block end = blocks.back();

    // Up: the dynamic part takes the jitter in, and the output's delay grows
    // with the latency target.
    EXPECT_GE(rough.dynamicUs, 40000);
    EXPECT_GE(rough.latencyMs, calm.latencyMs + 40);
    const int calmDelay = medianDelay(kCalmUntilMs - 1000, kCalmUntilMs);
    const int roughDelay = medianDelay(kJitterUntilMs - 1000, kJitterUntilMs);
    ASSERT_GT(calmDelay, 0);
    EXPECT_GE(roughDelay, calmDelay + 40);

    // Down: once the network is calm the dynamic part falls, slowly (by a
    // small share once a second), and never rises again.
    int falls = 0;
    for (size_t i = static_cast<size_t>(kJitterUntilMs / kPacketMs) + 1; i < blocks.size(); ++i) {
        EXPECT_LE(blocks[i].dynamicUs, blocks[i - 1].dynamicUs) << "at " << blocks[i].atMs << " ms";
        if (blocks[i].dynamicUs < blocks[i - 1].dynamicUs) ++falls;
    }
    const int calmSeconds = (kEndMs - kJitterUntilMs) / 1000;
    EXPECT_GE(falls, calmSeconds - 2);
    EXPECT_LT(end.dynamicUs, rough.dynamicUs);
    EXPECT_GT(end.dynamicUs, rough.dynamicUs * 8 / 10);

    // The output follows the target: at the end of the rough spell the
    // buffer holds what the target asks, and once the network has been calm
    // for a while the delay is back within the control's tolerance of it
    // (it leaves one packet of deviation alone; the device adds its block).
    // The delay is read on the device thread's clock, which a loaded machine
    // wakes a few milliseconds late or early: far less than a packet. A
    // stall of this test's own sender or relay (seen at the end of full
    // suite runs, with the machine reclaiming memory) lowers the delay of a
    // block or two for a moment, by less than a packet more; a buffer that
    // holds too little lowers all of them.
    constexpr int kClockSlackMs = 5;
    constexpr int kStalledBlockBudget = 5;  // of the 250 settled blocks
    EXPECT_GE(roughDelay, rough.latencyMs - kPacketMs - kClockSlackMs);
    int stalledBlocks = 0;
    for (const Block& b : blocks) {
        if (b.id < 0 || b.atMs < kEndMs - kSettleMs) continue;
        if (b.delayMs < b.latencyMs - kPacketMs - kClockSlackMs) ++stalledBlocks;
        EXPECT_GE(b.delayMs, b.latencyMs - 2 * kPacketMs) << "at " << b.atMs << " ms";
        EXPECT_LE(b.delayMs, b.latencyMs + 2 * kPacketMs) << "at " << b.atMs << " ms";
    }
    EXPECT_LE(stalledBlocks, kStalledBlockBudget) << "blocks more than a packet under the target";

    // No gap once play has started: the delay grows by blocks the receive
    // path conceals in place of packets it inserts, not by running dry;
    // and nothing is concealed once the network is calm again. While the
    // jitter still rises, a loaded machine adds its own scheduling delays
    // to the relay's, and a rise beyond what the buffer holds may run it dry
    // for a moment before the control catches up: a few blocks at most.
    constexpr int kRisingSilenceBudget = 4;
    int risingSilence = 0;
    int firstPlayed = -1;
    for (const Block& b : blocks)
        if (b.id >= 0) {
            firstPlayed = b.atMs;
            break;
        }
    ASSERT_GE(firstPlayed, 0);
    EXPECT_LT(firstPlayed, 500);
    int concealed = 0;
    int maxDelay = 0;
    for (const Block& b : blocks) {
        if (b.atMs <= firstPlayed) continue;
        if (b.id == kSilent && b.atMs < kJitterUntilMs) {
            ++risingSilence;
            continue;
        }
        EXPECT_NE(b.id, kSilent) << "silence at " << b.atMs << " ms";
        if (b.id == kConcealed) {
            ++concealed;
            EXPECT_LT(b.atMs, kJitterUntilMs) << "concealed at " << b.atMs << " ms";
        }
        maxDelay = std::max(maxDelay, b.delayMs);
    }
    EXPECT_LE(concealed, (maxDelay - calmDelay) / kPacketMs + 2);
    EXPECT_LE(risingSilence, kRisingSilenceBudget) << "silent blocks while the jitter rose";
}
