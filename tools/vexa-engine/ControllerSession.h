// What the driver's controller runs share: the application object, the
// one virtual device of a run and its choice as the controller's input and
// output, the console's part of a CZuzeLib (its lines with --events, its
// message box, the engine options of --option), the station set as
// NewProfile sets it, the event-loop wait and the wait for the encoder.
// Threads: all of it runs on the calling (main) thread; WaitForEncoder
// sleeps on it while the encoder worker catches up. Lifetime: a
// ControllerConsole lives as long as the CZuzeLib it serves.
#pragma once

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "EngineDriverOptions.h"
#include "StationProfile.h"
#include "VirtualWavFiles.h"
#include "initlive.h"

class CZuzeLib;
class VirtualAudioBackend;

namespace driver {

constexpr int kExitFailure = 1;
// The console's connection poll.
constexpr int kPollMs = 100;
constexpr int kDeviceChannels = 2;
extern const char kDeviceName[];
constexpr int kWaitStepMs = 1;
constexpr int kDrainTimeoutMs = 5000;
// A device that captures nothing this long has stopped capturing.
constexpr qint64 kCaptureStallMs = 5000;
// Faster than real time the capture waits while the encoder holds more
// blocks than this (its ring of blocks would overflow).
constexpr int kFastQueueLimit = 4;
// Results of the engine's ReceiveUDP: -1 .. 6.
constexpr int kFirstResult = -1;
constexpr int kResultKinds = 8;

// What the controller's engine record starts with (plain RTP, codec 0,
// mono, 44.1 kHz, 64 kbit/s, a 100 ms jitter buffer) and no server: the
// station of a run without --stations.
StationProfile DriverDefaultStation();
// The device rate of a run without --stations: the controller's initial one.
constexpr int kDefaultStationDeviceRate = 48000;

// The device rate of a station: its own, at least 44.1 kHz (48 kHz below).
int DeviceRateOf(const StationProfile& station);

// The port of HOST:PORT or [HOST]:PORT; 0 when there is none.
int PortOf(const std::string& address);

// When `frames` frames are due at `pace` times real time.
std::chrono::microseconds PacedDuration(int64_t frames, int rate, double pace);

// True when `path` (the device output) can be written; else false with
// "cannot write PATH" in `error`. An empty path needs nothing.
bool DeviceOutputWritable(const std::string& path, std::string& error);

// The application object of a run: a core application, since nothing of
// the driver draws, so a run loads no display, font or style (the
// controller's errors reach the driver's message hook, not a box).
std::unique_ptr<QCoreApplication> MakeDriverApplication();

// The one device of a run, installed as the audio backend. --input plays
// on both input channels, each device channel its own file channel (a mono
// file both; with `inputChannels` 0 the first); `loopInput` starts it over
// at its end, else silence follows. A non-zero `blockFrames` is the only
// buffer size the device offers. `captureWav` receives what the output
// plays. A stepped device runs its periods only when the run steps it.
struct DriverDevice {
    int rate = 0;
    int inputChannels = 0;
    bool loopInput = false;
    int blockFrames = 0;
    bool stepped = false;
    std::string captureWav;
};
VirtualAudioBackend* InstallDriverDevice(const EngineDriverOptions& options, const DriverDevice& device);

// The device of a send, receive or local run at `rate`: buffers of
// --block frames, stepped with --fast or --pace, its output to
// --device-output.
DriverDevice RunDevice(const EngineDriverOptions& options, int rate, int inputChannels);

// The input as the driver's runs take it, set before the engine starts:
// --mono-input; the console's input processing (DC block, gain and
// limiter) off, so the input goes out as it is; and the input on the
// headphones (--device-output) at unity after the headphone level, as the
// engine monitors it by itself (the console's cue on, after the
// headphones, at 0 dB).
void TakeInputAsItIs(CZuzeLib& lib, const EngineDriverOptions& options);

// --output of a send or a run without a connection: the blocks the play-out
// entry returns, at most `total` frames. Write runs on the output device's
// thread, the rest on the run's.
class PlayOutFile {
public:
    // Opens `path` (nothing when it is empty); false with "cannot write PATH".
    bool Open(const std::string& path, int rate, int64_t total, std::string& error);
    bool isOpen() const { return wav.isOpen(); }
    void Write(const int32_t* played, int count, int channels);
    void Close() { wav.close(); }

private:
    VirtualWavWriter wav;
    int64_t total = 0;
    std::atomic<int64_t> written{0};
};

// Prints one line on stdout at once.
void PrintLine(const QString& text);

// Runs the event loop for `ms` milliseconds (at least one), sleeping while
// nothing is queued (processEvents with a time limit returns at once then:
// a spin).
void WaitOnEvents(qint64 ms);

// A controller answer: empty is success, else the text is the error.
bool Finish(const QString& text, std::string& error);

// Waits (at most kDrainTimeoutMs) until the encoder holds at most
// `maxWaiting` blocks; 0 drains it. Nothing without an engine.
void WaitForEncoder(const CZuzeLib& lib, int maxWaiting);

// What a send printed with --stats: the frames captured and the format.
void PrintSendFormat(const initlive& format, long long framesIn, int dropped);
// The same after the datagrams and bytes sent, then the run's seconds.
void PrintSendStats(long long datagrams, long long bytes, const initlive& format, long long framesIn, int dropped,
                    qint64 elapsedMs);

// A controller text on one line: its line breaks become spaces.
std::string OneLine(QString text);

// The console's 100 ms connection poll, run from a run's own loop.
class ConnectionPoll {
public:
    explicit ConnectionPoll(CZuzeLib& lib);
    // Runs ConnectionTimer once kPollMs passed since it last ran (after
    // the queued events when `events` is set).
    void Run(bool events = false);
    // Milliseconds until the poll is due again (0 when it is).
    qint64 UntilDue() const;

private:
    CZuzeLib& lib;
    QElapsedTimer tick;
};

// A real-time device's capture, looked at from a run's loop: the frames it
// captured so far, and whether it stopped capturing.
class CaptureWatch {
public:
    explicit CaptureWatch(VirtualAudioBackend& backend);
    // Reads the frames captured; false, with the reason in `error`, once
    // they have not grown for kCaptureStallMs.
    bool Look(std::string& error);
    int64_t captured() const { return frames; }

private:
    VirtualAudioBackend& backend;
    QElapsedTimer stalled;
    int64_t frames = 0;
};

// The console's part of one CZuzeLib: publishes it as ControlZuzeLib, with
// --events prints every UpdateCall as "CODE<TAB>TEXT" (unless the run
// prints them itself), every DrawLED as "led<TAB>STATE" and every message
// box as "box<TAB>TITLE<TAB>TEXT"; keeps the box's text as the run's error;
// sets the record mode (--record-mode, else --option 8) as the controller's
// return-stream recording; applies the other --option values to each
// engine the controller starts, then calls `onEngine`.
class ControllerConsole {
public:
    ControllerConsole(CZuzeLib& lib, const EngineDriverOptions& options, bool printUpdates = true,
                      std::function<void()> onEngine = {});
    ~ControllerConsole();
    ControllerConsole(const ControllerConsole&) = delete;
    ControllerConsole& operator=(const ControllerConsole&) = delete;

    // The device of InstallDriverDevice as input and output, the 100 ms
    // poll, and the station chosen as NewProfile chooses it.
    void SetUp(StationProfile& station);

    // True once a message box came; `error` then holds its text.
    bool BoxShown(std::string& error) const;
    bool boxShown() const { return shown; }
    const QString& boxText() const { return text; }

private:
    CZuzeLib& lib;
    bool shown = false;
    QString text;
};

}  // namespace driver
