#include "EngineDriver.h"

#include "MediaCodes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "CodecId.h"
#include "ControllerCall.h"
#include "ControllerKinds.h"
#include "ControllerLocal.h"
#include "ControllerStream.h"
#include "ControllerListen.h"
#include "DefaultStation.h"
#include "LibOption.h"
#include "StationChecks.h"
#include "StationCsvReader.h"
#include "StationProtocol.h"
#include "DriverSocket.h"
#include "livelib.h"
#include "liveudp.h"
#include "zuze2lib.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kLowestDeviceRate = 44100;
constexpr int kFallbackDeviceRate = 48000;
constexpr int kCodecSet = 0;
constexpr size_t kMaxStationFileBytes = 16u * 1024 * 1024;
// Station names listed when the one asked for is missing.
constexpr int kNamesShown = 10;
constexpr int kDrainPollMs = 1;
constexpr int kDrainTimeoutMs = 5000;
constexpr int kFastQueueLimit = 4;
constexpr int kMsPerSecond = 1000;
constexpr double kMicrosPerSecond = 1e6;

// The controller's receive thread runs every 10 ms.
constexpr int kReceivePeriodMs = 10;
// Fast play-out follows the stream: a block is played when the receive
// path holds more than its latency target, or when the stream has paused
// this long (its tail then plays out), or when none came this long. A
// sender held up by a busy machine must not look like the stream's end,
// nor one that takes long to start like no stream at all.
constexpr int kFastDrainMs = 3000;
// Fast play-out also takes datagrams only as it plays them: the receive
// path holds at most this many packets beyond its latency target, and the
// rest wait in the socket. Otherwise a play-out held up by a busy machine
// finds a backlog that the drift correction skips.
constexpr int kFastAheadPackets = 2;
constexpr int kFastNoStreamMs = 60000;
constexpr int kFastPollMs = 1;
constexpr int kStatusMask = 7;
constexpr int kFirstResult = -1;

// The controller's option values after an engine start.
constexpr int kSipDnsServiceLookup = 2;
constexpr int kStatsSip = 1;
constexpr int kStatsRtp = 2;
constexpr int kNoAudioTimeoutRtp = 2;

// Where the send callback writes; the callback has no context argument.
// Null until a destination is known (a SIP call's media: once it is up).
std::atomic<DriverSocket*> destination{nullptr};
std::atomic<long long> datagramsOut{0};
std::atomic<long long> bytesOut{0};
std::atomic<long long> sendFailures{0};

void SendDatagram(uint8_t* datagram, int length) {
    datagramsOut.fetch_add(1, std::memory_order_relaxed);
    bytesOut.fetch_add(length, std::memory_order_relaxed);
    DriverSocket* to = destination.load(std::memory_order_acquire);
    if (!to) return;
    if (!to->send(datagram, length)) sendFailures.fetch_add(1, std::memory_order_relaxed);
}

// When `frames` frames are due at `pace` times real time.
std::chrono::microseconds pacedMicroseconds(int64_t frames, int rate, double pace) {
    return std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(frames) * kMicrosPerSecond / rate / pace));
}

bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return text.size() <= kMaxStationFileBytes;
}

// The input frames a stream run through the controller captures: the
// input's, or --seconds at the device rate (no more than the input holds).
int64_t streamFrames(const EngineDriverOptions& options, const StationProfile& station, int64_t inputFrames) {
    const int rate = station.sampleRate < kLowestDeviceRate ? kFallbackDeviceRate : station.sampleRate;
    int64_t total = options.seconds >= 0 ? static_cast<int64_t>(options.seconds * rate) : 0;
    if (inputFrames > 0 && (options.seconds < 0 || total > inputFrames)) total = inputFrames;
    return total;
}

}  // namespace

EngineDriver::EngineDriver() = default;

EngineDriver::~EngineDriver() {
    stopOutput = true;
    if (output.joinable()) output.join();
    listener.stop();
    delete engine;
    destination.store(nullptr);
}

bool EngineDriver::loadStation(const EngineDriverOptions& options, std::string& error) {
    if (options.stationsFile.empty()) return true;
    std::string text;
    if (!readText(options.stationsFile, text)) {
        error = "cannot read station list " + options.stationsFile;
        return false;
    }
    DropByteOrderMark(text);
    if (!CheckStationHeader(text, error)) {
        error = options.stationsFile + ": " + error;
        return false;
    }
    int count = 0;
    StationProfile** list = ParseStationList(text.c_str(), static_cast<int>(text.size()), &count, kCodecSet, 0);
    for (int i = 0; list && i < count; ++i) {
        if (options.stationName == list[i]->name) {
            station = *list[i];  // the driver's own copy, like the controller's
            haveStation = true;
            if (CheckStationValues(text, station, kCodecSet, error)) return true;
            error = options.stationsFile + ": " + error;
            return false;
        }
    }
    error = "no station named \"" + options.stationName + "\" in " + options.stationsFile +
            (count > 0 ? "; it holds " + StationNamesOf(list, count, kNamesShown) : "; it holds no station");
    return false;
}


bool EngineDriver::loadInput(const EngineDriverOptions& options, std::string& error) {
    if (options.inputFile.empty()) return true;
    std::string why;
    if (!input.open(options.inputFile, why)) {
        error = "cannot read " + options.inputFile + ": " + why;
        return false;
    }
    if (input.frames() == 0) {
        error = options.inputFile + " holds no audio";
        return false;
    }
    return true;
}

// As the controller: the initial record, the station's fields, the device
// rates, Init and the fixed option sequence; then the user's options and
// the connect step.
void EngineDriver::startEngine(const EngineDriverOptions& options) {
    FillInitialEngineRecord(record, defaults, SendDatagram);
    record.sipServer = sipServer;
    if (haveStation) {
        record.station = &station;
        record.protocol = station.protocol;
        record.codec = station.encoder;
        record.bitrate = station.bitrate;
        record.channels = station.channels;
        record.networkRate = station.sampleRate;
        int deviceRate = station.sampleRate < kLowestDeviceRate ? kFallbackDeviceRate : station.sampleRate;
        record.inputRate = deviceRate;
        record.outputRate = deviceRate;
    }
    if (input.frames() > 0) record.inputRate = input.sampleRate();
    // It only receives, like a multicast receiver: nothing is encoded. The
    // capture entry still runs, for the engine's timers and the monitor.
    if (receiveOnly(options)) {
        station.encoder = CODEC_NO_ENCODING;
        record.codec = CODEC_NO_ENCODING;
    }

    engine = new livelib();
    // The device channels are known before the engine starts.
    int streamChannels = haveStation ? (station.channels < 1 ? 1 : station.channels) : 1;
    deviceChannels = input.frames() > 0 ? input.channels() : streamChannels;
    record.inputDeviceChannels = deviceChannels;
    record.monoInputMode = options.monoInput;
    engine->Init(&record);

    bool sip = StationProtocolIsSip(record.protocol);
    bool external = record.protocol == PROTOCOL_SRT_TX || record.protocol == PROTOCOL_SRT_RX;
    engine->setOption(OPTION_SIP_IPV6, 0);
    engine->setOption(OPTION_SIP_RESERVED, 1);
    engine->setOption(OPTION_SIP_CLEAR_MODE, haveStation ? station.clearMode : 0);
    engine->setOption(OPTION_SIP_NAPTR_SRV, kSipDnsServiceLookup);
    engine->setOption(OPTION_SIP_TRANSPORT, 0);
    engine->setOption(OPTION_SIP_DSCP, 0);
    engine->setOption(OPTION_SIP_SESSION_TIMER, 0);
    engine->setOption(OPTION_STATS_EXTENSION, external ? 0 : sip ? kStatsSip : kStatsRtp);
    engine->setOption(OPTION_NO_AUDIO_TIMEOUT, sip ? 0 : kNoAudioTimeoutRtp);
    engine->setOption(OPTION_RECORD_MODE, options.recordMode == RECORD_MODE_SEPARATE_FILES || options.recordMode < 0
                                              ? 0
                                              : options.recordMode);
    engine->setOption(OPTION_ALERT_TIMEOUT, 0);
    for (const auto& option : options.options) engine->setOption(static_cast<LibOption>(option.first), option.second);
    // A SIP station's call is placed or taken by the SIP call control
    // (--register, --call, --answer); without it the stream goes straight
    // to --send-to with the codec's own payload type.
    if (!sip) engine->Connect();
}

// The next frames of the input as the input device delivers them, read
// from the file block by block: from its start again at its end when it
// repeats, else silence past its end (and after a read error).
void EngineDriver::readInput(int frames, int32_t* out) {
    const int channels = deviceChannels;
    int done = 0;
    bool rewound = false;
    while (done < frames && input.isOpen() && !inputFailed) {
        const int n = input.read(out + static_cast<size_t>(done) * channels, frames - done);
        if (n > 0) {
            done += n;
            rewound = false;
        } else if (n < 0) {
            inputFailed = true;
        } else if (!repeatInput || rewound || !input.rewind()) {
            break;
        } else {
            rewound = true;
        }
    }
    std::memset(out + static_cast<size_t>(done) * channels, 0, sizeof(int32_t) * (frames - done) * channels);
}

bool EngineDriver::inputFailedWhileFeeding(const EngineDriverOptions& options, std::string& error) const {
    if (!inputFailed) return false;
    error = "cannot read " + options.inputFile + " to its end";
    return true;
}

// Starts the DTMF keys that are due by the next frame fed.
void EngineDriver::startDueKeys(const EngineDriverOptions& options, int rate) {
    while (nextKey < options.dtmfKeys.size()) {
        const int64_t due = static_cast<int64_t>(options.dtmfAt * rate) +
                            static_cast<int64_t>(nextKey) * 2 * options.dtmfMs * rate / kMsPerSecond;
        if (due > framesFed) return;
        engine->StartDTMFTone(options.dtmfKeys[nextKey], options.dtmfMs);
        ++nextKey;
    }
}

void EngineDriver::keepRecord(const RecordBlock* r) {
    if (!r || r->frames <= 0 || recordPath.empty()) return;
    if (!recordWav.isOpen()) {
        recordChannels = r->channels;
        if (!recordWav.open(recordPath, r->channels, record.inputRate)) {
            recordFailed = true;
            recordPath.clear();
            return;
        }
    }
    if (r->channels == recordChannels) recordWav.write(r->data, r->frames);
}

void EngineDriver::waitForEncoder(int maxWaiting) const {
    zuze2lib* body = engine->body();
    for (int waited = 0; waited < kDrainTimeoutMs; waited += kDrainPollMs) {
        if (body->encoderWorker().waitingBlocks() <= maxWaiting) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kDrainPollMs));
    }
}

void EngineDriver::feed(const EngineDriverOptions& options, int64_t total, bool repeat,
                        const std::atomic<bool>& stop) {
    int rate = record.inputRate > 0 ? record.inputRate : kFallbackDeviceRate;
    repeatInput = repeat;
    std::vector<int32_t> block(static_cast<size_t>(options.blockFrames) * deviceChannels);
    recordPath = options.recordFile;
    auto start = std::chrono::steady_clock::now();
    while (framesFed < total && !stop.load()) {
        int frames = static_cast<int>(total - framesFed < options.blockFrames ? total - framesFed : options.blockFrames);
        readInput(frames, block.data());
        startDueKeys(options, rate);
        keepRecord(engine->ASIOAudioIn(block.data(), frames, true));
        framesFed += frames;
        // Faster than real time the encoder sets the pace when it falls
        // behind: its ring of blocks would overflow.
        if (options.fast || options.pace > 1) waitForEncoder(kFastQueueLimit);
        if (!options.fast) std::this_thread::sleep_until(start + pacedMicroseconds(framesFed, rate, options.pace));
    }
    waitForEncoder(0);
    recordWav.close();
}

// A real-time listener outside a SIP call that sends nowhere and records,
// plays and keys nothing: what its send path encoded would be thrown away. (With --fast the
// encoder worker's back-pressure is what paces the capture feed, so there it
// keeps encoding.)
bool EngineDriver::receiveOnly(const EngineDriverOptions& options) const {
    return listening && !options.fast && options.sendTo.empty() && options.inputFile.empty() &&
           options.recordFile.empty() && options.dtmfKeys.empty();
}

double EngineDriver::sessionSeconds(const EngineDriverOptions& options) const {
    if (options.seconds >= 0) {
        if (input.frames() > 0 && options.seconds * input.sampleRate() > input.frames())
            return static_cast<double>(input.frames()) / input.sampleRate();
        return options.seconds;
    }
    return input.sampleRate() > 0 ? static_cast<double>(input.frames()) / input.sampleRate() : 0;
}

bool EngineDriver::openOutput(const EngineDriverOptions& options, std::string& error) {
    int channels = record.outputDeviceChannels > 0 ? record.outputDeviceChannels : 1;
    if (!options.outputFile.empty() && !wav.open(options.outputFile, channels, record.outputRate)) {
        error = "cannot write " + options.outputFile;
        return false;
    }
    if (!options.deviceOutputFile.empty() && !deviceWav.open(options.deviceOutputFile, channels, record.outputRate)) {
        error = "cannot write " + options.deviceOutputFile;
        return false;
    }
    return true;
}

// The talk-back settings that are due when the play-out reaches `frames`.
void EngineDriver::applyDueTalkback(const EngineDriverOptions& options, int64_t frames, int rate) {
    while (nextTalkback < options.talkback.size()) {
        const auto& [seconds, value] = options.talkback[nextTalkback];
        if (static_cast<int64_t>(seconds * rate) > frames) return;
        engine->SetTalkback(value);
        ++nextTalkback;
    }
}

// One arrived datagram handed to the engine, as the controller's
// readPendingDatagrams does.
void EngineDriver::receiveDatagram(uint8_t* datagram, int length) {
    const int index = engine->ReceiveUDP(datagram, length) - kFirstResult;
    if (index >= 0 && index < kResultKinds) results[index].fetch_add(1, std::memory_order_relaxed);
}

// The receive thread, every 10 ms; with --fast it wakes on data and reads
// only as the play-out goes.
void EngineDriver::startReceiving(const EngineDriverOptions& options) {
    if (!listening) return;
    UdpListener::Room room;
    if (options.fast) room = [this] { return roomToReceive(); };
    listener.start([this](uint8_t* datagram, int length) { receiveDatagram(datagram, length); }, kReceivePeriodMs,
                   options.fast, room);
}

// Called on the receive thread, the one that feeds the receive path.
bool EngineDriver::roomToReceive() const {
    const liveudp* receiver = engine->body()->receivePath();
    return !receiver || receiver->isPrebuffering() ||
           receiver->occupiedSlots() <= receiver->latencyPacketCount() + kFastAheadPackets;
}

void EngineDriver::startPlayOut(const EngineDriverOptions& options, int64_t total) {
    if (output.joinable()) return;
    output = std::thread([this, &options, total] { playOut(options, total); });
}

// Waits for the play-out (ended at once with `now`), then stops receiving
// and closes the output files.
void EngineDriver::finishPlayOut(bool now) {
    if (now) stopOutput = true;
    if (output.joinable()) output.join();
    listener.stop();
    wav.close();
    deviceWav.close();
}

void EngineDriver::waitForStream(long long startMs) const {
    const liveudp* receiver = engine->body()->receivePath();
    while (!stopOutput.load()) {
        // Play once the receive path has met its latency and holds more than
        // its target: the output then never runs the jitter buffer dry.
        if (receiver && !receiver->isPrebuffering() && receiver->occupiedSlots() > receiver->latencyPacketCount())
            return;
        long long now = SteadyMilliseconds();
        long long last = listener.lastArrivalMs();
        if (last != 0 && now - last > kFastDrainMs) return;
        if (last == 0 && now - startMs > kFastNoStreamMs) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(kFastPollMs));
    }
}

// The output device: blocks of --block frames at the output rate, in real
// time or, with --fast, as the stream arrives.
void EngineDriver::playOut(const EngineDriverOptions& options, int64_t total) {
    const int channels = record.outputDeviceChannels > 0 ? record.outputDeviceChannels : 1;
    const int rate = record.outputRate > 0 ? record.outputRate : kFallbackDeviceRate;
    std::vector<int32_t> block(static_cast<size_t>(options.blockFrames) * channels);
    const auto start = std::chrono::steady_clock::now();
    const long long startMs = SteadyMilliseconds();
    while (framesOut < total && !stopOutput.load()) {
        const int frames = static_cast<int>(total - framesOut < options.blockFrames ? total - framesOut : options.blockFrames);
        if (options.fast)
            waitForStream(startMs);
        else
            std::this_thread::sleep_until(start + pacedMicroseconds(framesOut, rate, options.pace));
        applyDueTalkback(options, framesOut, rate);
        const int32_t* played = engine->ASIOAudioOut(block.data(), frames);
        if (wav.isOpen()) wav.write(played, frames);
        if (deviceWav.isOpen()) deviceWav.write(block.data(), frames);
        ++statusBlocks[__atomic_load_n(&record.receiveStatus, __ATOMIC_RELAXED) & kStatusMask];
        framesOut += frames;
    }
}

void EngineDriver::printReceiveStats() const {
    const liveudp* receiver = engine->body()->receivePath();
    std::printf("datagrams_in=%lld\n", listener.datagrams());
    std::printf("datagrams_oversized=%lld\n", listener.oversized());
    for (int i = 0; i < kResultKinds; ++i)
        if (results[i].load()) std::printf("rx_result_%d=%lld\n", i + kFirstResult, results[i].load());
    for (int i = 0; i < kStatusKinds; ++i)
        if (statusBlocks[i]) std::printf("rx_status_%d=%lld\n", i, statusBlocks[i]);
    std::printf("frames_out=%lld\n", static_cast<long long>(framesOut));
    std::printf("output_rate=%d\n", record.outputRate);
    std::printf("output_channels=%d\n", record.outputDeviceChannels);
    if (!receiver) return;
    const ReceiveStatistics& st = receiver->statistics();
    std::printf("rx_codec=%d\n", receiver->streamCodec());
    std::printf("rx_rate=%d\n", receiver->streamRate());
    std::printf("rx_channels=%d\n", receiver->streamChannels());
    std::printf("lost_packets=%d\n", st.lostPackets);
    std::printf("seq_errors=%d\n", st.seqErrors);
    std::printf("latency_ms=%d\n", st.latencyMs);
    std::printf("latency_packets=%d\n", st.latencyPackets);
    std::printf("packet_rate=%d\n", st.packetRate);
    std::printf("duplicates=%d\n", st.dupLastWindow);
    std::printf("receive_status=%d\n", record.receiveStatus & kStatusMask);
}

void EngineDriver::printStats(double seconds) const {
    std::printf("datagrams=%lld\n", datagramsOut.load());
    std::printf("bytes=%lld\n", bytesOut.load());
    std::printf("send_failures=%lld\n", sendFailures.load());
    std::printf("frames_in=%lld\n", static_cast<long long>(framesFed));
    std::printf("input_rate=%d\n", record.inputRate);
    std::printf("codec=%d\n", record.codec);
    std::printf("protocol=%d\n", record.protocol);
    std::printf("network_rate=%d\n", record.networkRate);
    std::printf("channels=%d\n", record.channels);
    std::printf("bitrate=%d\n", record.bitrate);
    std::printf("block_frames=%d\n", record.blockFrames);
    std::printf("worker_dropped=%d\n", engine->body()->encoderWorker().droppedBlocks());
    std::printf("seconds=%.3f\n", seconds);
    if (listening || wav.isOpen()) printReceiveStats();
}

int EngineDriver::Run(const EngineDriverOptions& options, std::string& error) {
    if (!loadStation(options, error) || !loadInput(options, error)) return kExitFailure;
    if (options.sipMode()) return runSip(options, error);
    if (options.events && !(haveStation && StationStreamsToServer(station))) {
        error = kEventsRefusal;
        return kExitFailure;
    }
    if (haveStation && StationStreamsToServer(station)) {
        error = ControllerStreamRefusal(options, station, input.sampleRate());
        if (!error.empty()) return kExitFailure;
        return RunControllerStream(options, station, input.channels(), streamFrames(options, station, input.frames()), error);
    }
    // A playback that sets the run's length ends a run that neither sends
    // nor listens.
    if (!options.playFile.empty() && options.seconds < 0 && options.inputFile.empty() &&
        (!options.sendTo.empty() || options.listenPort > 0)) {
        error = "--play without --seconds or --input (the run lasting as long as the playback) goes only with a run "
                "that neither sends nor listens";
        return kExitFailure;
    }
    // Without --stations the driver's default station (runs with keys or
    // talk-back still drive the engine directly).
    const bool defaultStation = !haveStation && options.dtmfKeys.empty() && options.talkback.empty();
    if (defaultStation) {
        station = driver::DriverDefaultStation();
        haveStation = true;
    }
    if (haveStation) {
        error = ControllerKindRefusal(options, station);
        if (!error.empty()) return kExitFailure;
    }
    if (haveStation && ControllerSendsRtp(options, station)) {
        const int stationRate = station.sampleRate < kLowestDeviceRate ? kFallbackDeviceRate : station.sampleRate;
        const int rate = input.frames() > 0 ? input.sampleRate() : stationRate;
        int64_t total = options.seconds >= 0 ? static_cast<int64_t>(options.seconds * rate) : 0;
        if (input.frames() > 0 && (options.seconds < 0 || total > input.frames())) total = input.frames();
        return RunControllerSend(options, station, input.channels(), input.frames() > 0 ? input.sampleRate() : 0,
                                 total, error);
    }
    if (haveStation && ControllerListens(options, station, input.sampleRate()))
        return RunControllerListen(options, station, input.channels(), input.frames(), error);
    if (haveStation && ControllerRunsLocally(options))
        return RunControllerLocal(options, station, defaultStation, input.channels(), input.sampleRate(),
                                  input.frames(), error);
    if (defaultStation) {
        station = StationProfile{};
        haveStation = false;
    }
    // The recorder and the file playback are the controller's.
    if (options.recordThroughRecorder() || !options.playFile.empty()) {
        error = kControllerMediaRefusal;
        return kExitFailure;
    }
    DriverSocket udp;
    if (!options.sendTo.empty()) {
        if (!udp.open(options.sendTo, error)) return kExitFailure;
        destination.store(&udp);
    }
    if (options.listenPort > 0) {
        if (!listener.open(options.listenPort, error)) return kExitFailure;
        listening = true;
    }
    auto start = std::chrono::steady_clock::now();
    startEngine(options);
    bool ok = openOutput(options, error);
    if (ok) {
        startReceiving(options);
        if (listening || wav.isOpen() || deviceWav.isOpen())
            startPlayOut(options, static_cast<int64_t>(sessionSeconds(options) * record.outputRate));
        int rate = record.inputRate > 0 ? record.inputRate : kFallbackDeviceRate;
        int64_t total = options.seconds >= 0 ? static_cast<int64_t>(options.seconds * rate) : input.frames();
        if (options.seconds >= 0 && input.frames() > 0 && total > input.frames()) total = input.frames();
        const std::atomic<bool> never{false};
        feed(options, total, false, never);
        ok = !inputFailedWhileFeeding(options, error);
        finishPlayOut(!ok);
    }
    engine->ConnectOff();
    if (ok && recordFailed) {
        if (error.empty()) error = "cannot write " + options.recordFile;
        ok = false;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (options.stats) printStats(seconds);
    delete engine;
    engine = nullptr;
    destination.store(nullptr);
    return ok ? 0 : kExitFailure;
}

int EngineDriver::runSip(const EngineDriverOptions& options, std::string& error) {
    if (!haveStation || !StationProtocolIsSip(station.protocol)) {
        error = "station \"" + options.stationName + "\" is not a SIP station";
        return kExitFailure;
    }
    // A file that cannot be written fails before any SIP traffic.
    for (const std::string& path : {options.outputFile, options.deviceOutputFile}) {
        if (path.empty()) continue;
        if (FILE* probe = std::fopen(path.c_str(), "wb")) {
            std::fclose(probe);
        } else {
            error = "cannot write " + path;
            return kExitFailure;
        }
    }
    return RunControllerCall(options, station, error);
}
