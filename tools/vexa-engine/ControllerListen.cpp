#include "ControllerListen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QString>
#include <QUdpSocket>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

#include "CZuzeLib.h"
#include "ControllerKeys.h"
#include "ControllerMedia.h"
#include "ControllerSession.h"
#include "EngineProbes.h"
#include "LibOption.h"
#include "StationProtocol.h"
#include "VirtualAudioBackend.h"
#include "VirtualWavFiles.h"
#include "livelib.h"

namespace {

using namespace driver;

// The frames per block a virtual device takes.
constexpr int kSmallestBlock = 16;
constexpr int kLargestBlock = 4096;
// Receive status words 0 .. 7.
constexpr int kStatusKinds = 8;
constexpr int kStatusMask = 7;
// An output that stops playing this long has failed.
constexpr qint64 kPlayStallMs = 5000;
// Fast play-out follows the stream: a block is played when the receive
// path holds more than its latency target, or when the stream has paused
// this long (its tail then plays out), or when none came this long. A
// sender held up by a busy machine must not look like the stream's end,
// nor one that takes long to start like no stream at all.
constexpr qint64 kFastDrainMs = 3000;
constexpr qint64 kFastNoStreamMs = 60000;
// Fast play-out also takes datagrams only as it plays them: the receive
// path holds at most this many packets beyond its latency target, and the
// rest wait in the socket. Otherwise a play-out held up by a busy machine
// finds a backlog that the drift correction skips.
constexpr int kFastAheadPackets = 2;
// The socket buffer of a fast receive.
constexpr int kFastReceiveBufferBytes = 8 * 1024 * 1024;
// A receive pass while the receive path fills to its latency.
constexpr int kFillingBudget = 32;

bool portFree(int port) {
    QUdpSocket probe;
    return probe.bind(QHostAddress(QHostAddress::AnyIPv4), static_cast<quint16>(port),
                      QAbstractSocket::DontShareAddress);
}

// What the observers count, written on the controller's threads.
struct ListenCounts {
    std::atomic<long long> received{0};
    std::atomic<long long> results[kResultKinds] = {};
    std::atomic<long long> sent{0};
    std::atomic<long long> sentBytes{0};
    std::atomic<long long> statusBlocks[kStatusKinds] = {};
    std::atomic<int64_t> framesOut{0};
};

class ListenSession {
public:
    ListenSession(const EngineDriverOptions& o, VirtualAudioBackend& b, int64_t frames, int rate)
        : options(o), backend(b), total(frames), keys(o, rate, rate) {
        sinceStart.start();
        lib.setReceiveObserver([this](const uint8_t*, int, int result) {
            counts.received.fetch_add(1, std::memory_order_relaxed);
            lastArrivalMs.store(std::max<qint64>(1, sinceStart.elapsed()), std::memory_order_relaxed);
            const int index = result - kFirstResult;
            if (index >= 0 && index < kResultKinds) counts.results[index].fetch_add(1, std::memory_order_relaxed);
        });
        lib.setSendObserver([this](const uint8_t*, int size) {
            counts.sent.fetch_add(1, std::memory_order_relaxed);
            counts.sentBytes.fetch_add(size, std::memory_order_relaxed);
        });
        keys.Attach(lib);
        // Blocks past the session's end are neither written nor counted.
        lib.setPlayOutObserver([this](const int32_t* played, int frames, int channels, int status) {
            // Called while the engine is held: it is the running one.
            keys.AfterPlay(lib.m_engine, frames);
            const int64_t done = counts.framesOut.load(std::memory_order_relaxed);
            if (done >= total) return;
            const int n = static_cast<int>(std::min<int64_t>(frames, total - done));
            playOut.Write(played, n, channels);
            counts.statusBlocks[status & kStatusMask].fetch_add(1, std::memory_order_relaxed);
            counts.framesOut.store(done + n, std::memory_order_relaxed);
        });
    }
    ~ListenSession() {
        lib.Connect(false);
        lib.AudioOff();
        playOut.Close();
    }

    int Run(const StationProfile& chosen, int rate, std::string& error) {
        station = chosen;
        const bool sending = !options.sendTo.empty();
        const std::string server = sending ? options.sendTo : ":" + std::to_string(options.listenPort);
        std::snprintf(station.server, sizeof station.server, "%s", server.c_str());
        // The engine takes its jitter buffer from the station at every start
        // of its receive path: a jitter buffer of --option is the station's.
        for (const auto& option : options.options)
            if (option.first == OPTION_JITTER_BUFFER) station.jitterBuffer = static_cast<uint32_t>(option.second);
        if (!playOut.Open(options.outputFile, rate, total, error)) return kExitFailure;
        TakeInputAsItIs(lib, options);
        if (!media.Prepare(error)) return kExitFailure;
        console.SetUp(station);
        // A port another socket holds is named as such (the controller
        // would take the next free one for a send).
        if (!portFree(options.listenPort)) {
            error = "cannot listen on UDP port " + std::to_string(options.listenPort);
            return kExitFailure;
        }
        QElapsedTimer clock;
        clock.start();
        if (!Finish(lib.Connect(true), error)) return kExitFailure;
        // A recording or a playback runs with the call button on, as the
        // console's does.
        if ((sending || media.active()) && !Finish(lib.Mic(true), error)) return kExitFailure;
        if (!media.Start(error)) return kExitFailure;

        // A stepped run captures when it sends, or when keys are to sound.
        const bool ran = options.fast || options.pace != 1.0 ? stepPlayOut(rate, sending || keys.hasKeys(), error)
                                                             : waitForPlayOut(sending, error);
        if (!ran) return kExitFailure;
        // The device stops; a send encodes what was captured before the
        // stream ends. The engine is read before Connect(false) ends it.
        lib.AudioOff();
        int dropped = 0;
        ReceiveProbe probe;
        bool haveProbe = false;
        if (lib.m_engine) {
            if (sending || keys.hasKeys()) WaitForEncoder(lib, 0);
            if (sending) waitForStreamTail();
            dropped = EncoderDroppedBlocks(*lib.m_engine);
            haveProbe = ReadReceiveProbe(*lib.m_engine, &probe);
        }
        const initlive format = lib.m_init;
        const int status = __atomic_load_n(&lib.m_init.receiveStatus, __ATOMIC_RELAXED) & kStatusMask;
        const long long foreign = lib.foreignDatagrams();
        const int receiveBuffer = lib.receiveBufferBytes();
        if (!media.Finish(error)) return kExitFailure;
        lib.Connect(false);
        playOut.Close();
        if (options.stats) {
            PrintSendStats(counts.sent.load(), counts.sentBytes.load(), format,
                           static_cast<long long>(backend.counters(kDeviceName, true).frames), dropped,
                           clock.elapsed());
            std::printf("datagrams_in=%lld\ndatagrams_foreign=%lld\n", counts.received.load() + foreign, foreign);
            std::printf("receive_buffer=%d\n", receiveBuffer);
            for (int i = 0; i < kResultKinds; ++i)
                if (counts.results[i].load())
                    std::printf("rx_result_%d=%lld\n", i + kFirstResult, counts.results[i].load());
            for (int i = 0; i < kStatusKinds; ++i)
                if (counts.statusBlocks[i].load())
                    std::printf("rx_status_%d=%lld\n", i, counts.statusBlocks[i].load());
            std::printf("frames_out=%lld\n", static_cast<long long>(counts.framesOut.load()));
            std::printf("output_rate=%d\noutput_channels=%d\n", format.outputRate, format.outputDeviceChannels);
            if (haveProbe) {
                std::printf("rx_codec=%d\nrx_rate=%d\nrx_channels=%d\n", probe.codec, probe.rate, probe.channels);
                std::printf("lost_packets=%d\nseq_errors=%d\n", probe.lostPackets, probe.seqErrors);
                std::printf("latency_ms=%d\nlatency_packets=%d\n", probe.latencyMs, probe.latencyPackets);
                std::printf("packet_rate=%d\nduplicates=%d\n", probe.packetRate, probe.duplicates);
                std::printf("receive_status=%d\n", status);
            }
        }
        std::fflush(stdout);
        return 0;
    }

    // A run that sends reads the tail of what came back before it counts:
    // when the output ends, the last blocks may still be on their way or
    // wait in the socket (a loaded machine, a paced or fast run). The wait
    // ends once the send has held still for a step and no socket holds a
    // datagram, or after kDrainTimeoutMs.
    void waitForStreamTail() {
        QElapsedTimer waited;
        waited.start();
        long long sent = -1;
        while (waited.elapsed() < kDrainTimeoutMs) {
            const long long now = counts.sent.load(std::memory_order_relaxed);
            if (now == sent && !socketsHoldDatagrams()) return;
            sent = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
        }
    }

    bool socketsHoldDatagrams() const {
        std::vector<pollfd> watched;
        for (const UdpSocketEntry& entry : lib.m_audioSockets)
            if (entry.descriptor >= 0) watched.push_back(pollfd{entry.descriptor, POLLIN, 0});
        return !watched.empty() && ::poll(watched.data(), watched.size(), 0) > 0;
    }

    // Real time: the device's clock runs; the session waits until the
    // output played the session's frames (and the input captured them).
    bool waitForPlayOut(bool sending, std::string& error) {
        ConnectionPoll poll(lib);
        QElapsedTimer stalled;
        stalled.start();
        int64_t played = 0;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            poll.Run();
            if (console.BoxShown(error) || media.Failed(error)) return false;
            const int64_t now = counts.framesOut.load(std::memory_order_relaxed);
            if (now != played) stalled.restart();
            played = now;
            const bool captured =
                !(sending || media.recording()) || backend.counters(kDeviceName, true).frames >= total;
            if (played >= total && captured) return true;
            if (stalled.elapsed() > kPlayStallMs) {
                error = "the output device stopped playing";
                return false;
            }
            // Sleeps on the event loop until the connection's next poll (a
            // spin would cost the receiver more than its stream); the output
            // file holds only the session's frames, so a late look at the
            // play-out costs nothing but time.
            WaitOnEvents(poll.UntilDue());
        }
    }

    // With --fast or --pace the session runs the device's periods itself:
    // each output period (after the input's, when it captures) once the
    // stream holds more than its latency (--fast), or at the pace.
    bool stepPlayOut(int rate, bool capturing, std::string& error) {
        if (options.fast) {
            lib.setReceiveBudget([](livelib& engine) { return receiveBudget(engine); });
            // A fast sender's burst waits in the sockets until it is played:
            // beyond the system's limit where the process may (root), else
            // up to it.
            const int bytes = kFastReceiveBufferBytes;
            for (const UdpSocketEntry& entry : lib.m_audioSockets)
                if (setsockopt(entry.descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
                    setsockopt(entry.descriptor, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        }
        const auto start = std::chrono::steady_clock::now();
        ConnectionPoll poll(lib);
        QElapsedTimer stalled;
        stalled.start();
        int64_t played = 0;
        int64_t captured = 0;
        // A recording or a playback needs the input too.
        const bool withMedia = media.active();
        const int64_t toCapture = capturing || withMedia ? total : 0;
        while (played < total || captured < toCapture) {
            poll.Run(true);
            if (console.BoxShown(error) || media.Failed(error)) return false;
            if (!options.fast)
                std::this_thread::sleep_until(start + PacedDuration(std::max(played, captured), rate, options.pace));
            // The input runs on its own with --fast, as long as the encoder
            // keeps up (its ring of blocks would overflow); at a pace it runs
            // with the output. The last period is as short as the frames left.
            bool tried = false;
            bool refused = false;
            // With a recording or a playback a fast input keeps with the
            // output: the record and play threads run in real time.
            const bool inputDue = !options.fast || (encoderHasRoom() && (!withMedia || captured <= played));
            if (captured < toCapture && inputDue) {
                if (options.pace > 1.0 && !options.fast) WaitForEncoder(lib, kFastQueueLimit);
                const int frames = static_cast<int>(std::min<int64_t>(toCapture - captured, options.blockFrames));
                tried = true;
                if (backend.step(kDeviceName, true, 1, frames) > 0)
                    captured += frames;
                else
                    refused = true;
            }
            if (options.fast) lib.readPendingDatagrams();
            if (played < total && (!options.fast || streamDue())) {
                const int frames = static_cast<int>(std::min<int64_t>(total - played, options.blockFrames));
                tried = true;
                if (backend.step(kDeviceName, false, 1, frames) > 0)
                    played += frames;
                else
                    refused = true;
            }
            if (!refused) stalled.restart();
            if (refused && stalled.elapsed() > kPlayStallMs) {
                // The device is not (or no longer) started.
                error = "the output device stopped playing";
                return false;
            }
            if (!tried || refused) std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
        }
        lib.setReceiveBudget(nullptr);
        return true;
    }

    // The datagrams a receive pass takes: while the receive path fills to
    // its latency any that came; then as many as keep it at most a few
    // packets beyond its latency target.
    static int receiveBudget(livelib& engine) {
        int held = 0, target = 0;
        if (!ReceiveBacklog(engine, &held, &target)) return kFillingBudget;
        return std::max(0, target + kFastAheadPackets + 1 - held);
    }

    // A fast play-out's next block is due: the stream holds more than its
    // latency, it paused long enough to be played out, or none came.
    bool streamDue() const {
        int held = 0, target = 0;
        if (lib.m_engine && ReceiveBacklog(*lib.m_engine, &held, &target) && held > target) return true;
        const qint64 last = lastArrivalMs.load(std::memory_order_relaxed);
        if (last != 0) return sinceStart.elapsed() - last > kFastDrainMs;
        return sinceStart.elapsed() > kFastNoStreamMs;
    }

    bool encoderHasRoom() const {
        return !lib.m_engine || EncoderWaitingBlocks(*lib.m_engine) <= kFastQueueLimit;
    }

private:
    const EngineDriverOptions& options;
    VirtualAudioBackend& backend;
    const int64_t total;  // output frames of the session
    ControllerKeys keys;  // --dtmf and --talkback
    StationProfile station{};
    PlayOutFile playOut;  // --output
    // The observers' counters outlive the controller that calls them.
    ListenCounts counts;
    // When the last datagram came (ms after sinceStart; 0: none yet),
    // written on the receive passes.
    QElapsedTimer sinceStart;
    std::atomic<qint64> lastArrivalMs{0};
    CZuzeLib lib;
    ControllerConsole console{lib, options};
    ControllerMedia media{lib, options};
};

}  // namespace

std::string ControllerListenRefusal(const EngineDriverOptions& o, const StationProfile& station, int inputRate) {
    if (o.listenPort <= 0 || station.protocol != PROTOCOL_RTP) return {};
    if (o.blockFrames < kSmallestBlock || o.blockFrames > kLargestBlock)
        return "a receive's device takes blocks of " + std::to_string(kSmallestBlock) + " to " +
               std::to_string(kLargestBlock) + " frames, not --block " + std::to_string(o.blockFrames);
    if (inputRate != 0 && inputRate != DeviceRateOf(station))
        return "a receive's device runs at the station's rate, " + std::to_string(DeviceRateOf(station)) +
               " Hz; --input is at " + std::to_string(inputRate) + " Hz";
    return {};
}

bool ControllerListens(const EngineDriverOptions& o, const StationProfile& station, int inputRate) {
    return station.protocol == PROTOCOL_RTP && o.listenPort > 0 &&
           (o.playFile.empty() || o.seconds >= 0 || !o.inputFile.empty()) &&
           ControllerListenRefusal(o, station, inputRate).empty() &&
           (o.sendTo.empty() || PortOf(o.sendTo) == o.listenPort);
}

int RunControllerListen(const EngineDriverOptions& options, const StationProfile& station, int inputChannels,
                        int64_t inputFrames, std::string& error) {
    const int rate = DeviceRateOf(station);
    int64_t total = options.seconds >= 0 ? static_cast<int64_t>(options.seconds * rate) : inputFrames;
    if (inputFrames > 0 && total > inputFrames) total = inputFrames;
    if (!DeviceOutputWritable(options.deviceOutputFile, error)) return kExitFailure;
    std::unique_ptr<QCoreApplication> app = MakeDriverApplication();
    const DriverDevice device = RunDevice(options, rate, inputChannels);
    VirtualAudioBackend* backend = InstallDriverDevice(options, device);
    ListenSession session(options, *backend, total, rate);
    return session.Run(station, rate, error);
}
