#include "EngineDriver.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "LibOption.h"
#include "StationCsvReader.h"
#include "StationProtocol.h"
#include "UdpDestination.h"
#include "livelib.h"
#include "shoutlib.h"
#include "zuze2lib.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kLowestDeviceRate = 44100;
constexpr int kFallbackDeviceRate = 48000;
constexpr int kCodecSet = 0;
constexpr size_t kMaxStationFileBytes = 16u * 1024 * 1024;
constexpr int kDrainPollMs = 1;
constexpr int kDrainTimeoutMs = 5000;
constexpr int kFastQueueLimit = 4;
constexpr int kMsPerSecond = 1000;

// The controller's option values after an engine start.
constexpr int kSipDnsServiceLookup = 2;
constexpr int kStatsSip = 1;
constexpr int kStatsRtp = 2;
constexpr int kNoAudioTimeoutRtp = 2;

// Where the send callback writes; the callback has no context argument.
UdpDestination* destination = nullptr;
std::atomic<long long> datagramsOut{0};
std::atomic<long long> bytesOut{0};
std::atomic<long long> sendFailures{0};

void SendDatagram(uint8_t* datagram, int length) {
    datagramsOut.fetch_add(1, std::memory_order_relaxed);
    bytesOut.fetch_add(length, std::memory_order_relaxed);
    if (destination && !destination->send(datagram, length)) sendFailures.fetch_add(1, std::memory_order_relaxed);
}

bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return text.size() <= kMaxStationFileBytes;
}

}  // namespace

EngineDriver::EngineDriver() = default;

bool EngineDriver::isStreaming() const {
    return record.protocol == PROTOCOL_ICECAST || record.protocol == PROTOCOL_SHOUTCAST;
}

EngineDriver::~EngineDriver() {
    delete engine;
    destination = nullptr;
}

bool EngineDriver::loadStation(const EngineDriverOptions& options, std::string& error) {
    if (options.stationsFile.empty()) return true;
    std::string text;
    if (!readText(options.stationsFile, text)) {
        error = "cannot read station list " + options.stationsFile;
        return false;
    }
    int count = 0;
    StationProfile** list = ParseStationList(text.c_str(), static_cast<int>(text.size()), &count, kCodecSet, 0);
    for (int i = 0; list && i < count; ++i) {
        if (options.stationName == list[i]->name) {
            station = *list[i];  // the driver's own copy, like the controller's
            haveStation = true;
            return true;
        }
    }
    error = "no station named \"" + options.stationName + "\" in " + options.stationsFile;
    return false;
}

bool EngineDriver::loadInput(const EngineDriverOptions& options, std::string& error) {
    if (options.inputFile.empty()) return true;
    std::string why;
    if (!ReadWavFile(options.inputFile, input, why)) {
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
// the connect step. False when an Icecast or Shoutcast station's server
// does not take the stream.
bool EngineDriver::startEngine(const EngineDriverOptions& options, std::string& error) {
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
    if (input.frames() > 0) record.inputRate = input.sampleRate;

    engine = new livelib();
    // The device channels are known before the engine starts.
    int streamChannels = haveStation ? (station.channels < 1 ? 1 : station.channels) : 1;
    deviceChannels = input.frames() > 0 ? input.channels : streamChannels;
    record.inputDeviceChannels = deviceChannels;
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
    engine->setOption(OPTION_RECORD_MODE, 0);
    engine->setOption(OPTION_ALERT_TIMEOUT, 0);
    for (const auto& option : options.options) engine->setOption(static_cast<LibOption>(option.first), option.second);
    // The driver sets up no SIP call: a SIP station's stream goes straight
    // to --send-to with the codec's own payload type.
    if (sip) return true;
    int result = engine->Connect();
    if (isStreaming() && result != 0) {
        error = "cannot stream to " + std::string(record.server ? record.server : "") + " (code " +
                std::to_string(result) + ")";
        return false;
    }
    return true;
}

// A stream to an Icecast or Shoutcast server that broke while feeding.
bool EngineDriver::streamingFailed(std::string& error) const {
    int status = engine->StreamStatus();
    if (!isStreaming() || status == SHOUTLIB_STREAMING) return false;
    error = "the stream to " + std::string(record.server ? record.server : "") + " broke (code " +
            std::to_string(status) + ")";
    return true;
}

// The input's frames as the input device delivers them, silence past its end.
void EngineDriver::deviceBlock(int64_t firstFrame, int frames, int32_t* out) const {
    const int64_t s = deviceChannels;
    for (int f = 0; f < frames; ++f) {
        const int64_t frame = firstFrame + f;
        int32_t* o = out + f * s;
        if (frame < input.frames())
            std::memcpy(o, input.samples.data() + frame * s, sizeof(int32_t) * s);
        else
            std::memset(o, 0, sizeof(int32_t) * s);
    }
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

void EngineDriver::feed(const EngineDriverOptions& options) {
    int rate = record.inputRate > 0 ? record.inputRate : kFallbackDeviceRate;
    int64_t total = options.seconds >= 0 ? static_cast<int64_t>(options.seconds * rate) : input.frames();
    if (options.seconds >= 0 && input.frames() > 0 && total > input.frames()) total = input.frames();
    std::vector<int32_t> block(static_cast<size_t>(options.blockFrames) * deviceChannels);
    recordPath = options.recordFile;
    auto start = std::chrono::steady_clock::now();
    while (framesFed < total) {
        int frames = static_cast<int>(total - framesFed < options.blockFrames ? total - framesFed : options.blockFrames);
        deviceBlock(framesFed, frames, block.data());
        startDueKeys(options, rate);
        keepRecord(engine->ASIOAudioIn(block.data(), frames, true));
        framesFed += frames;
        if (options.fast) {
            waitForEncoder(kFastQueueLimit);
        } else {
            auto due = start + std::chrono::microseconds(framesFed * 1000000 / rate);
            std::this_thread::sleep_until(due);
        }
    }
    waitForEncoder(0);
    recordWav.close();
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
    if (isStreaming()) std::printf("stream_status=%d\n", streamStatus);
    std::printf("seconds=%.3f\n", seconds);
}

int EngineDriver::Run(const EngineDriverOptions& options, std::string& error) {
    if (!loadStation(options, error) || !loadInput(options, error)) return kExitFailure;
    UdpDestination udp;
    if (!options.sendTo.empty()) {
        if (!udp.open(options.sendTo, error)) return kExitFailure;
        destination = &udp;
    }
    auto start = std::chrono::steady_clock::now();
    bool ok = startEngine(options, error);
    if (ok) {
        feed(options);
        ok = !streamingFailed(error);
    }
    streamStatus = engine->StreamStatus();
    engine->ConnectOff();
    if (recordFailed) {
        error = "cannot write " + options.recordFile;
        return kExitFailure;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (options.stats) printStats(seconds);
    delete engine;
    engine = nullptr;
    destination = nullptr;
    return ok ? 0 : kExitFailure;
}
