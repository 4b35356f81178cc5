/*
 * Gives the driver's controller runs their common steps: it describes and installs the virtual
 * audio device, ties a controller's signals and message boxes to the driver, and offers the checks
 * a run's loop makes. A run installs the device first, builds a ControllerConsole on its CZuzeLib,
 * and calls SetUp before it connects. Its loop then calls ConnectionPoll and CaptureWatch again
 * and again, with waits in between. The device name is the link between these parts: the install,
 * the controller's choice of device and the capture counter use the same constant.
 */
#include "ControllerSession.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "AudioSystem.h"
#include "CZuzeLib.h"
#include "ConnectionDefaults.h"
#include "ControllerMedia.h"
#include "EngineProbes.h"
#include "LibOption.h"
#include "VirtualAudioBackend.h"
#include "livelib.h"

namespace driver {

const char kDeviceName[] = "Driver";

namespace {
constexpr int kLowestDeviceRate = 44100;
constexpr int kFallbackDeviceRate = 48000;
constexpr int kMaxPort = 65535;
}  // namespace

// The test is a real open for writing, so it creates the file or empties an existing one. Call it
// before anything worth keeping is written to that path.
bool DeviceOutputWritable(const std::string& path, std::string& error) {
    if (path.empty()) return true;
    FILE* probe = std::fopen(path.c_str(), "wb");
    if (!probe) {
        error = "cannot write " + path;
        return false;
    }
    std::fclose(probe);
    return true;
}

StationProfile DriverDefaultStation() {
    // The controller's initial engine record gives the stream's format.
    initlive initial;
    const ConnectionDefaults none;
    FillInitialEngineRecord(initial, none, nullptr);
    StationProfile station{};
    station.protocol = initial.protocol;
    // The narrow field can turn a codec number negative: 200 would be stored as -56. Readers cast
    // it back through uint8_t, as codecNotCarried does, to get 200 again.
    station.encoder = static_cast<int8_t>(initial.codec);
    station.channels = static_cast<int8_t>(initial.channels);
    station.sampleRate = initial.networkRate;
    station.bitrate = initial.bitrate;
    station.jitterBuffer = static_cast<uint32_t>(initial.jitterBuffer);
    return station;
}

// A low rate is not raised to the nearest allowed one: 22050 gives 48000, while 44100 and 96000
// stay as they are.
int DeviceRateOf(const StationProfile& station) {
    return station.sampleRate < kLowestDeviceRate ? kFallbackDeviceRate : station.sampleRate;
}

int PortOf(const std::string& address) {
    const size_t colon = address.rfind(':');
    const size_t bracket = address.rfind(']');
    // The last colon counts as a port separator when it stands after the closing bracket.
    // "[::1]:5004" gives 5004, while in "[::1]" the last colon belongs to the address and the
    // result is 0.
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) return 0;
    const int port = std::atoi(address.c_str() + colon + 1);
    return port > 0 && port <= kMaxPort ? port : 0;
}

std::chrono::microseconds PacedDuration(int64_t frames, int rate, double pace) {
    // The product is formed in double, so a long run's frame count cannot overflow it. 480 frames
    // at 48000 Hz and pace 2 give 10000 / 2 = 5000 microseconds; fractions are cut off. Rate and
    // pace must not be zero.
    return std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(frames) * 1e6 / rate / pace));
}

std::unique_ptr<QCoreApplication> MakeDriverApplication() {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // must outlast this function; locals would dangle.
    static int argc = 1;
    static char name[] = "vexa-engine";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

DriverDevice RunDevice(const EngineDriverOptions& options, int rate, int inputChannels) {
    DriverDevice device;
    device.rate = rate;
    device.inputChannels = inputChannels;
    device.blockFrames = options.blockFrames;
    // A pace of exactly 1.0 without --fast leaves the device running in real time.
    device.stepped = options.fast || options.pace != 1.0;
    device.captureWav = options.deviceOutputFile;
    return device;
}

VirtualAudioBackend* InstallDriverDevice(const EngineDriverOptions& options, const DriverDevice& device) {
    VirtualDeviceConfig d;
    d.name = kDeviceName;
    d.inputBuffers = {kDeviceChannels};
    d.outputBuffers = {kDeviceChannels};
    d.defaultInput = d.defaultOutput = true;
    d.rates = {{static_cast<double>(device.rate), static_cast<double>(device.rate)}};
    d.rate = device.rate;
    // With 0 the config keeps its own default buffer sizes; otherwise both ends of the range are
    // equal, which leaves one size.
    if (device.blockFrames > 0) {
        d.frameSizes = {static_cast<double>(device.blockFrames), static_cast<double>(device.blockFrames)};
        d.frameSize = static_cast<uint32_t>(device.blockFrames);
    }
    if (!options.inputFile.empty()) {
        VirtualInputSource source;
        source.kind = VirtualInputSource::Kind::Wav;
        source.path = options.inputFile;
        source.loop = device.loopInput;
        for (int ch = 0; ch < kDeviceChannels; ++ch) {
            // Picks the file channel for a device channel, held to the last one the file has. A
            // mono file gives 0 and 0, a stereo file 0 and 1; a count of 0 is treated as 1, so the
            // index never becomes -1.
            source.fileChannel = std::min(ch, std::max(device.inputChannels, 1) - 1);
            d.sources.push_back(source);
        }
    }
    d.captureWav = device.captureWav;
    auto backend = std::make_unique<VirtualAudioBackend>(VirtualAudioConfig{device.stepped, {d}});
    // Taken before the move empties the unique_ptr. The caller gets a pointer it does not own and
    // must not delete.
    VirtualAudioBackend* installed = backend.get();
    InstallAudioBackend(std::move(backend));
    return installed;
}

void TakeInputAsItIs(CZuzeLib& lib, const EngineDriverOptions& options) {
    lib.MonoInput = options.monoInput;
    lib.m_processing.processingOn = 0;
    lib.setCueLevel(0);
    lib.setPostHPCue(true);
    lib.setCueOn(true);
}

// An empty path succeeds with the file left closed, and Write then ignores its blocks. Open must
// be done before the device's thread can call Write, because total is a plain field.
bool PlayOutFile::Open(const std::string& path, int rate, int64_t frames, std::string& error) {
    if (path.empty()) return true;
    if (!wav.open(path, kDeviceChannels, rate)) {
        error = "cannot write " + path;
        return false;
    }
    total = frames;
    return true;
}

void PlayOutFile::Write(const int32_t* played, int count, int channels) {
    const int64_t done = written.load(std::memory_order_relaxed);
    if (!wav.isOpen() || done >= total || channels != kDeviceChannels) return;
    // Cuts the last block to fit: with a total of 1000 and 960 done, a block of 480 adds 40 frames
    // and later blocks are dropped.
    const int n = static_cast<int>(std::min<int64_t>(count, total - done));
    wav.write(played, n);
    written.store(done + n, std::memory_order_relaxed);
}

void PrintLine(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    // Stdout is usually block-buffered when it goes to a pipe, so without the flush a reader would
    // get the lines late.
    std::fflush(stdout);
}

void WaitOnEvents(qint64 ms) {
    QEventLoop wait;
    // The floor of 1 ms matters when UntilDue returns 0: a zero timer would end the loop without
    // sleeping.
    QTimer::singleShot(static_cast<int>(std::max<qint64>(ms, 1)), &wait, &QEventLoop::quit);
    wait.exec();
}

bool Finish(const QString& text, std::string& error) {
    if (text.isEmpty()) return true;
    error = text.toStdString();
    return false;
}

// A timeout returns just as success does, so the caller cannot tell them apart from here. The
// sleep runs no event loop, so queued signals wait until it is over.
void WaitForEncoder(const CZuzeLib& lib, int maxWaiting) {
    if (!lib.m_engine) return;
    QElapsedTimer waited;
    waited.start();
    while (EncoderWaitingBlocks(*lib.m_engine) > maxWaiting && waited.elapsed() < kDrainTimeoutMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMs));
}

std::string OneLine(QString text) { return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString(); }

// Nothing is flushed here; a caller that needs the lines at once flushes stdout itself.
void PrintSendStats(long long datagrams, long long bytes, const initlive& format, long long framesIn, int dropped,
                    qint64 elapsedMs) {
    std::printf("datagrams=%lld\nbytes=%lld\n", datagrams, bytes);
    PrintSendFormat(format, framesIn, dropped);
    std::printf("seconds=%.3f\n", static_cast<double>(elapsedMs) / 1000.0);
}

void PrintSendFormat(const initlive& format, long long framesIn, int dropped) {
    std::printf("frames_in=%lld\n", framesIn);
    std::printf("input_rate=%d\ncodec=%d\nprotocol=%d\n", format.inputRate, format.codec, format.protocol);
    std::printf("network_rate=%d\nchannels=%d\nbitrate=%d\n", format.networkRate, format.channels, format.bitrate);
    std::printf("block_frames=%d\nworker_dropped=%d\n", format.blockFrames, dropped);
}

ConnectionPoll::ConnectionPoll(CZuzeLib& l) : lib(l) { tick.start(); }

void ConnectionPoll::Run(bool events) {
    if (tick.elapsed() < kPollMs) return;
    // Restarted before the work, so the period runs from the start of one poll to the next, and a
    // nested call made while events are processed returns at once. A late call polls once: after
    // 350 ms there is one poll, not three.
    tick.restart();
    if (events) QCoreApplication::processEvents();
    lib.ConnectionTimer();
}

qint64 ConnectionPoll::UntilDue() const { return std::max<qint64>(0, kPollMs - tick.elapsed()); }

CaptureWatch::CaptureWatch(VirtualAudioBackend& b) : backend(b) { stalled.start(); }

bool CaptureWatch::Look(std::string& error) {
    const int64_t now = backend.counters(kDeviceName, true).frames;
    // Growth restarts the clock before the limit is tested, so a long gap between two looks is no
    // stall if frames came in meanwhile. A device that never delivers a frame is timed from the
    // constructor.
    if (now != frames) stalled.restart();
    frames = now;
    if (stalled.elapsed() <= kCaptureStallMs) return true;
    error = "the input device stopped capturing";
    return false;
}

ControllerConsole::ControllerConsole(CZuzeLib& l, const EngineDriverOptions& options, bool printUpdates,
                                     std::function<void()> onEngine)
    : lib(l) {
    const bool events = options.events;
    if (events && printUpdates)
        QObject::connect(&lib, &CZuzeLib::UpdateCall, &lib, [](QString line, int code) {
            PrintLine(QString::number(code) + QLatin1Char('\t') + line);
        });
    if (events)
        QObject::connect(&lib, &CZuzeLib::DrawLED, &lib,
                         [](int state) { PrintLine(QStringLiteral("led\t") + QString::number(state)); });
    lib.setMessageHook([this, events](const QString& title, const QString& boxText) {
        if (events) PrintLine(QStringLiteral("box\t") + title + QLatin1Char('\t') + boxText);
        // Kept with or without --events, since BoxShown reports it. A later box replaces the text,
        // and shown is never reset.
        text = boxText;
        shown = true;
    });
    // The record mode is the controller's setting; the other options go to
    // the engine as they are.
    lib.SetReturnStreamRecording(RecordModeOf(options));
    std::vector<std::pair<int, int>> engineOptions;
    for (const auto& option : options.options)
        if (option.first != OPTION_RECORD_MODE) engineOptions.push_back(option);
    // Runs again whenever the controller reports an active engine, as a new engine has none of
    // these settings. The list is copied into the handler because the constructor's local is gone
    // by then. The handler also holds this and stays connected, so the console must live while the
    // controller can still emit the signal.
    QObject::connect(&lib, &CZuzeLib::ZuzeActive, &lib, [this, engineOptions, onEngine](bool on) {
        if (!on || !lib.m_engine) return;
        for (const auto& option : engineOptions)
            lib.m_engine->setOption(static_cast<LibOption>(option.first), option.second);
        // Empty by default, and calling an empty std::function throws.
        if (onEngine) onEngine();
    });
    ControlZuzeLib = &lib;
}

ControllerConsole::~ControllerConsole() {
    // The hook set in the constructor holds this, so it is replaced before the console goes.
    lib.setMessageHook([](const QString&, const QString&) {});
    // Cleared if it still points to this controller, so one published since then stays in place.
    if (ControlZuzeLib == &lib) ControlZuzeLib = nullptr;
}

void ControllerConsole::SetUp(StationProfile& station) {
    VexaAudioDevice device;
    device.name = QString::fromLatin1(kDeviceName);
    // Channel indexes count from 0 and their labels from 1: index 0 is named "1".
    for (int ch = 0; ch < kDeviceChannels; ++ch) device.channels.append(AudioChannel{ch, QString::number(ch + 1)});
    lib.Input = device;
    lib.Output = device;
    lib.InitTimer(kPollMs);
    lib.NewProfile(&station);
}

// Reading does not clear the box, so later calls return true again. Without a box, error keeps
// what it held.
bool ControllerConsole::BoxShown(std::string& error) const {
    if (!shown) return false;
    error = text.toStdString();
    return true;
}

}  // namespace driver
