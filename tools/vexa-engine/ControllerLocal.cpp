#include "ControllerLocal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "CZuzeLib.h"
#include "ControllerKeys.h"
#include "ControllerMedia.h"
#include "ControllerSession.h"
#include "EngineProbes.h"
#include "VirtualAudioBackend.h"
#include "VirtualWavFiles.h"

namespace {

using namespace driver;

constexpr int64_t kUnbounded = INT64_MAX;

class LocalSession {
public:
    LocalSession(const EngineDriverOptions& o, VirtualAudioBackend& b, int64_t frames, int rate)
        : options(o), backend(b), total(frames), keys(o, rate, rate) {
        lib.setSendObserver([this](const uint8_t*, int size) {
            sent.fetch_add(1, std::memory_order_relaxed);
            sentBytes.fetch_add(size, std::memory_order_relaxed);
        });
    }
    ~LocalSession() {
        lib.AudioOff();
        lib.Mic(false);
    }

    int Run(const StationProfile& chosen, int rate, std::string& error) {
        station = chosen;
        // --output: what the play-out entry returns, as many frames as the
        // session lasts (input and output run at the device's rate).
        if (!playOut.Open(options.outputFile, rate, total, error)) return kExitFailure;
        keys.Attach(lib);
        if (playOut.isOpen() || keys.hasTalkback())
            lib.setPlayOutObserver([this](const int32_t* played, int count, int channels, int) {
                // Called while the engine is held: it is the running one.
                keys.AfterPlay(lib.m_engine, count);
                playOut.Write(played, count, channels);
            });
        TakeInputAsItIs(lib, options);
        if (!media.Prepare(error)) return kExitFailure;
        console.SetUp(station);
        QElapsedTimer clock;
        clock.start();
        // The call button without a connection: the controller starts its
        // engine and the device; nothing is sent.
        if (!Finish(lib.Mic(true), error) || !media.Start(error)) return kExitFailure;
        QCoreApplication::processEvents();
        const bool ran = options.fast || options.pace != 1.0 ? step(rate, error) : waitForDevice(rate, error);
        if (!ran) return kExitFailure;
        // The device stops first: the recording holds exactly what it captured.
        lib.AudioOff();
        const int dropped = lib.m_engine ? EncoderDroppedBlocks(*lib.m_engine) : 0;
        const initlive format = lib.m_init;
        if (!media.Finish(error)) return kExitFailure;
        lib.Mic(false);
        playOut.Close();
        if (options.stats) {
            PrintSendStats(sent.load(), sentBytes.load(), format,
                           static_cast<long long>(backend.counters(kDeviceName, true).frames), dropped,
                           clock.elapsed());
        }
        std::fflush(stdout);
        return 0;
    }

private:
    // The session goes on while frames are left or, without a length, while
    // the playback runs.
    bool more(int64_t captured) const {
        return total == kUnbounded ? media.PlaybackRuns() : captured < total;
    }

    bool checked(std::string& error) const { return !console.BoxShown(error) && !media.Failed(error); }

    // Real time: the device's clock runs; the session waits until it
    // captured the session's frames or the playback ended.
    bool waitForDevice(int rate, std::string& error) {
        ConnectionPoll poll(lib);
        CaptureWatch capture(backend);
        while (more(capture.captured())) {
            int64_t dueMs = kPollMs;
            if (total != kUnbounded) dueMs = (total - capture.captured()) * 1000 / rate + 1;
            WaitOnEvents(std::min<int64_t>(dueMs, poll.UntilDue()));
            poll.Run();
            if (!checked(error) || !capture.Look(error)) return false;
        }
        return true;
    }

    // Stepped: input then output period, as the device's clock runs them,
    // as fast as allowed or at the pace; between the entries of a playlist
    // the device waits for the next one.
    bool step(int rate, std::string& error) {
        using Clock = std::chrono::steady_clock;
        double pace = options.pace;
        if (media.active() && (options.fast || pace > kFastMediaPace)) pace = kFastMediaPace;
        const bool paced = !options.fast || media.active();
        auto start = Clock::now();
        ConnectionPoll poll(lib);
        QElapsedTimer stalled;
        stalled.start();
        int64_t captured = 0;
        while (more(captured)) {
            poll.Run(true);
            if (!checked(error)) return false;
            if (media.WaitsForPlayback() || backend.step(kDeviceName, true, 1, periodFrames(captured)) == 0) {
                // Waiting for the next entry, or the device is not (or no
                // longer) started.
                if (stalled.elapsed() > kCaptureStallMs) {
                    error = media.WaitsForPlayback() ? "the playback did not go on" : "the input device stopped capturing";
                    return false;
                }
                WaitOnEvents(kWaitStepMs);
                // The pace goes on from here.
                start = Clock::now() - PacedDuration(captured, rate, pace);
                continue;
            }
            const int frames = periodFrames(captured);
            backend.step(kDeviceName, false, 1, frames);
            stalled.restart();
            captured = backend.counters(kDeviceName, true).frames;
            if (paced) std::this_thread::sleep_until(start + PacedDuration(captured, rate, pace));
        }
        return true;
    }

    // The last period is as short as the frames left.
    int periodFrames(int64_t captured) const {
        return static_cast<int>(std::min<int64_t>(total - captured, options.blockFrames));
    }

    const EngineDriverOptions& options;
    VirtualAudioBackend& backend;
    const int64_t total;  // frames of the session, kUnbounded: as long as the playback
    StationProfile station{};
    // The observers' counters outlive the controller that calls them.
    std::atomic<long long> sent{0};
    std::atomic<long long> sentBytes{0};
    PlayOutFile playOut;  // --output
    ControllerKeys keys;  // --dtmf and --talkback
    CZuzeLib lib;
    ControllerConsole console{lib, options};
    ControllerMedia media{lib, options};
};

}  // namespace

bool ControllerRunsLocally(const EngineDriverOptions& o) {
    return o.sendTo.empty() && o.listenPort == 0;
}

int RunControllerLocal(const EngineDriverOptions& options, const StationProfile& station, bool defaultStation,
                       int inputChannels, int inputRate, int64_t inputFrames, std::string& error) {
    if (!DeviceOutputWritable(options.deviceOutputFile, error)) return kExitFailure;
    // The device runs at the input's rate, as a device the file was made on
    // would; the engine converts to the station's rate.
    const int rate = inputRate > 0 ? inputRate : defaultStation ? kDefaultStationDeviceRate : DeviceRateOf(station);
    int64_t total = options.seconds >= 0 ? static_cast<int64_t>(options.seconds * rate) : inputFrames;
    if (inputFrames > 0 && total > inputFrames) total = inputFrames;
    if (options.seconds < 0 && inputFrames == 0 && !options.playFile.empty()) total = kUnbounded;
    std::unique_ptr<QCoreApplication> app = MakeDriverApplication();
    const DriverDevice device = RunDevice(options, rate, inputChannels);
    VirtualAudioBackend* backend = InstallDriverDevice(options, device);
    LocalSession session(options, *backend, total, rate);
    return session.Run(station, rate, error);
}
