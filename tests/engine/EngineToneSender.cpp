#include "EngineToneSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "EntryRecord.h"
#include "LibOption.h"
#include "StationProtocol.h"
#include "WaveFiles.h"
#include "livelib.h"
#include "zuze2lib.h"

namespace sendtest {
namespace {

constexpr int kDeviceChannels = 2;
constexpr int kBlockFrames = 256;
constexpr int kQueueLimit = 4;
constexpr int kDrainTimeoutMs = 5000;
// The statistics extension as the controller sets it: on every eighth
// packet of a SIP stream, on the other kinds once the peer reported, off
// for the kinds that carry their own transport.
constexpr int kStatsOff = 0;
constexpr int kStatsSip = 1;
constexpr int kStatsOther = 2;

std::atomic<int> socketFd{-1};
sockaddr_in peer{};

bool captureAndSend(uint8_t* datagram, int length) {
    CaptureDatagram(datagram, length);
    const int fd = socketFd.load();
    if (fd >= 0) sendto(fd, datagram, static_cast<size_t>(length), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    return true;
}

}  // namespace

std::vector<Datagram> SendToneThroughEngine(const ToneSend& s) {
    ClearCaptured();
    int fd = -1;
    if (s.udpPort > 0) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        peer = sockaddr_in{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(static_cast<uint16_t>(s.udpPort));
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    socketFd.store(fd);
    initlive record = entrytest::EntryRecord(kDeviceChannels, s.channels);
    record.codec = s.codec;
    record.protocol = s.protocol;
    record.bitrate = s.bitrate;
    record.networkRate = s.rate;
    record.inputRate = s.rate;
    record.outputRate = s.rate;
    record.password = "secret";
    record.sendCallback = captureAndSend;
    {
        livelib engine;
        engine.Init(&record);
        const bool sip = StationProtocolIsSip(s.protocol);
        const bool external = s.protocol == PROTOCOL_SRT_TX || s.protocol == PROTOCOL_SRT_RX;
        engine.setOption(OPTION_STATS_EXTENSION, external ? kStatsOff : sip ? kStatsSip : kStatsOther);
        if (!sip) engine.Connect();
        const Threads& worker = engine.body()->encoderWorker();
        auto drain = [&worker](int limit) {
            for (int waited = 0; worker.waitingBlocks() > limit && waited < kDrainTimeoutMs; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        const int total = static_cast<int>(s.seconds * s.rate);
        std::vector<int32_t> tone = vexatest::SineSamples(total, kDeviceChannels, s.rate, s.frequency, s.amplitude);
        const auto start = std::chrono::steady_clock::now();
        for (int at = 0; at + kBlockFrames <= total; at += kBlockFrames) {
            engine.ASIOAudioIn(tone.data() + static_cast<size_t>(at) * kDeviceChannels, kBlockFrames, true);
            if (s.realTime)
                std::this_thread::sleep_until(start + std::chrono::microseconds(
                                                          static_cast<int64_t>(at + kBlockFrames) * 1000000 / s.rate));
            else
                drain(kQueueLimit);
        }
        drain(0);
        engine.ConnectOff();
    }
    socketFd.store(-1);
    if (fd >= 0) close(fd);
    return Captured();
}

}  // namespace sendtest
