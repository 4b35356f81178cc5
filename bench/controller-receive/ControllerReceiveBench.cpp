// The controller's receive pass against the engine-only driver path that
// came before it (recv straight into livelib::ReceiveUDP), one L16 stream
// of 32 datagrams per pass side by side: "receive_pass/vexa" and
// "receive_pass/driver" (goal: the pass costs at most 1.5 times the driver
// path per datagram). "lossfree_rate_1ms/vexa" and "lossfree_rate_10ms/vexa"
// print the highest paced packet rate that the ticker delivers without loss.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CZuzeLib.h"
#include "CodecId.h"
#include "StationProfile.h"
#include "StationProtocol.h"
#include "livelib.h"

namespace {

constexpr int kBatch = 32;
constexpr int kPacketFrames = 240;  // 5 ms at 48 kHz
constexpr int kL16PayloadType = 22;

int boundSocket(int* port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int bytes = 8 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    *port = ntohs(a.sin_port);
    return fd;
}

void sendTo(int fd, int port, const std::vector<uint8_t>& d) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// One L16 stereo datagram with a tone.
std::vector<uint8_t> l16Datagram(uint16_t seq) {
    std::vector<uint8_t> d(13, 0);
    d[0] = 0x80;
    d[1] = kL16PayloadType;
    d[2] = static_cast<uint8_t>(seq >> 8);
    d[3] = static_cast<uint8_t>(seq);
    const uint32_t ts = static_cast<uint32_t>(seq) * kPacketFrames;
    for (int i = 0; i < 4; ++i) d[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
    d[8] = 0x11;
    d[12] = 0xC9;
    for (int f = 0; f < kPacketFrames; ++f) {
        const int16_t v = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 997.0 * (seq * kPacketFrames + f) / 48000));
        for (int ch = 0; ch < 2; ++ch) {
            d.push_back(static_cast<uint8_t>(v >> 8));
            d.push_back(static_cast<uint8_t>(v));
        }
    }
    return d;
}

StationProfile l16Station(int port) {
    StationProfile s;
    std::memset(&s, 0, sizeof s);
    std::snprintf(s.name, sizeof s.name, "bench");
    std::snprintf(s.server, sizeof s.server, "127.0.0.1:%d", port);
    std::snprintf(s.user, sizeof s.user, "%s", kDefaultUserName);
    s.protocol = PROTOCOL_RTP;
    s.encoder = CODEC_L16;
    s.channels = 2;
    s.sampleRate = 48000;
    s.bitrate = 1536000;
    s.jitterBuffer = 100;
    return s;
}

// A controller connected to a sender socket on the loopback interface.
struct ConnectedController {
    CZuzeLib lib;
    int sender = -1;
    int senderPort = 0;
    int local = 0;
    ConnectedController() {
        sender = boundSocket(&senderPort);
        lib.m_station = l16Station(senderPort);
        lib.m_init.station = &lib.m_station;
        if (!lib.Connect(true).isEmpty() || lib.m_audioSockets.empty()) std::abort();
        lib.m_callButton = true;
        local = lib.m_audioSockets[0].socket->localPort();
    }
    ~ConnectedController() {
        lib.Connect(false);
        close(sender);
    }
};

void ReceivePassController(benchmark::State& state) {
    ConnectedController c;
    c.lib.setWorkerPendingThread(false);  // the benchmark runs the passes
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < 64; ++i) packets.push_back(l16Datagram(static_cast<uint16_t>(i)));
    uint16_t seq = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBatch; ++i) {
            std::vector<uint8_t>& p = packets[seq % packets.size()];
            p[2] = static_cast<uint8_t>(seq >> 8);
            p[3] = static_cast<uint8_t>(seq);
            ++seq;
            sendTo(c.sender, c.local, p);
        }
        state.ResumeTiming();
        c.lib.readPendingDatagrams();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void ReceivePassDriver(benchmark::State& state) {
    int port = 0;
    const int fd = boundSocket(&port);
    int senderPort = 0;
    const int sender = boundSocket(&senderPort);
    StationProfile station = l16Station(senderPort);
    initlive record{};
    ConnectionDefaults defaults;
    FillInitialEngineRecord(record, defaults, nullptr);
    record.station = &station;
    livelib engine;
    engine.Init(&record);
    std::vector<uint8_t> buffer(65536);
    std::vector<std::vector<uint8_t>> packets;
    for (int i = 0; i < 64; ++i) packets.push_back(l16Datagram(static_cast<uint16_t>(i)));
    uint16_t seq = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBatch; ++i) {
            std::vector<uint8_t>& p = packets[seq % packets.size()];
            p[2] = static_cast<uint8_t>(seq >> 8);
            p[3] = static_cast<uint8_t>(seq);
            ++seq;
            sendTo(sender, port, p);
        }
        state.ResumeTiming();
        for (;;) {
            const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0) break;
            if (n > 0 && n < 16384) engine.ReceiveUDP(buffer.data(), static_cast<int>(n));
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    close(fd);
    close(sender);
}

// Sends `rate` packets per second for one second; true when every one
// reached the engine.
bool deliversWithoutLoss(int tickMs, int rate) {
    std::atomic<int> handed{0};  // outlives the controller whose receive thread counts into it
    ConnectedController c;
    c.lib.setReceiveObserver([&handed](const uint8_t*, int, int) { handed.fetch_add(1); });
    c.lib.m_workerPending->setInterval(tickMs);
    const std::vector<uint8_t> packet = l16Datagram(1);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rate; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / rate));
        sendTo(c.sender, c.local, packet);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (handed.load() < rate && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return handed.load() == rate;
}

void LossFreeRate(benchmark::State& state, int tickMs) {
    const int rates[] = {500, 1000, 2000, 3000, 4000, 6000, 8000, 12000, 16000, 24000, 32000, 48000, 64000};
    int best = 0;
    for (auto _ : state) {
        for (int rate : rates) {
            // A second try, since one stall of a loaded machine costs a packet.
            if (!deliversWithoutLoss(tickMs, rate) && !deliversWithoutLoss(tickMs, rate)) break;
            best = rate;
        }
    }
    state.counters["lossfree_pps"] = best;
}

void LossFreeRate1ms(benchmark::State& state) { LossFreeRate(state, 1); }
void LossFreeRate10ms(benchmark::State& state) { LossFreeRate(state, 10); }

}  // namespace

BENCHMARK(ReceivePassController)->Name("receive_pass/vexa");
BENCHMARK(ReceivePassDriver)->Name("receive_pass/driver");
BENCHMARK(LossFreeRate1ms)->Name("lossfree_rate_1ms/vexa")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LossFreeRate10ms)->Name("lossfree_rate_10ms/vexa")->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The controller reads its settings: keep it away from the user's.
    char dir[] = "/tmp/vexa-bench-XXXXXX";
    if (mkdtemp(dir)) {
        for (const char* key : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) setenv(key, dir, 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
