// The engine body's capture entry: every block the input device delivers
// is arranged or routed into the stream, processed, copied to the headphone
// monitor, mixed with file playback, metered, and (while sending) delayed,
// given its DTMF tone and handed to the encoder; the block for the sent-side
// recording is built last. Blocks larger than the working buffers are
// processed in chunks.
#include <chrono>
#include <cstring>
#include <initializer_list>

#include "FrameRing.h"
#include "GainWords.h"
#include "InputRouting.h"
#include "Limiter.h"
#include "Mixers.h"
#include "RecordModes.h"
#include "SampleBlock.h"
#include "livemic.h"
#include "liveplay.h"
#include "liveudp.h"
#include "zuze2lib.h"

namespace {

// Chunks of at most this many frames keep every working buffer in bounds.
constexpr int kCaptureChunkFrames = 4096;
// Channel counts beyond this are not audio the engine can take.
constexpr int kMaxChannels = 1024;
constexpr int32_t kStatusMask = 7;
constexpr int32_t kAlertCycleMs = 1000;
constexpr int32_t kAlertSilentMs = 500;
// The longest the capture entry waits for a change of the send format.
constexpr std::chrono::microseconds kSendSwitchWait{100000};

int32_t addFrames(int32_t count, int frames) {
    int64_t sum = static_cast<int64_t>(count) + frames;
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

int atLeastOne(int v) { return v < 1 ? 1 : v; }

}  // namespace

int zuze2lib::streamChannels() const { return rec ? atLeastOne(rec->channels) : 1; }

int zuze2lib::recordChannels() const {
    const int mode = options[OPTION_RECORD_MODE];
    if (RecordModeIsSplit(mode)) return RECORD_SPLIT_CHANNELS;
    if (RecordModeIsDevice(mode))
        return rec->inputDeviceChannels + (AuxInUse(rec->auxMode) ? rec->auxChannels : 0);
    return streamChannels();
}

// The widest block a chunk touches: the stream, the device, the auxiliary
// input, the output device's received audio and the recording.
int zuze2lib::captureChunkFrames() const {
    int widest = streamChannels();
    for (int c : {rec->inputDeviceChannels, rec->outputDeviceChannels, recordChannels()})
        if (c > widest) widest = c;
    int chunk = WORK_BUFFER_SAMPLES / widest;
    if (AuxInUse(rec->auxMode) && rec->auxChannels > 0 && AUX_BUFFER_SAMPLES / rec->auxChannels < chunk)
        chunk = AUX_BUFFER_SAMPLES / rec->auxChannels;
    return chunk < kCaptureChunkFrames ? chunk : kCaptureChunkFrames;
}

RecordBlock* zuze2lib::ASIOAudioIn(int32_t* block, int frames, bool send) {
    recordBlock.frames = 0;
    // A change of the send format within a call takes a few milliseconds:
    // the block waits for it (rather than leave a gap in the recording).
    const EngineGate::Pass pass(sendGate, kSendSwitchWait);
    if (!pass.open() || !rec || !receiver) return &recordBlock;
    currentInput = block;
    sendFlag.store(send, std::memory_order_relaxed);
    const int deviceChannels = rec->inputDeviceChannels;
    if (!block || frames <= 0 || deviceChannels <= 0 || deviceChannels > kMaxChannels ||
        streamChannels() > kMaxChannels || rec->auxChannels > kMaxChannels)
        return &recordBlock;

    runWatchdogs(frames, send);

    const int recorded = recordChannels();
    const int64_t recordRoom = RECORD_BUFFER_SAMPLES / recorded;
    recordBlock.channels = recorded;
    recordBlock.frames = frames < recordRoom ? frames : static_cast<int32_t>(recordRoom);

    const int chunk = captureChunkFrames();
    for (int at = 0; at < frames; at += chunk) {
        const int n = frames - at < chunk ? frames - at : chunk;
        captureChunk(block + static_cast<int64_t>(at) * deviceChannels, n, send, at);
    }
    currentInput = block;
    return &recordBlock;
}

void zuze2lib::runWatchdogs(int frames, bool send) {
    if (!send) {
        noAudioCount = 0;
        alertCount = 0;
        return;
    }
    const int32_t status = __atomic_load_n(&rec->receiveStatus, __ATOMIC_RELAXED) & kStatusMask;
    // Both time-outs count input frames, so they are measured at the input rate.
    const int64_t rate = rec->inputRate;
    const int32_t noAudioSeconds = options[OPTION_NO_AUDIO_TIMEOUT];
    const int32_t alertSeconds = options[OPTION_ALERT_TIMEOUT];
    bool timedOut = false;
    if (status == RECEIVE_RESET) {
        noAudioCount = addFrames(noAudioCount, frames);
        timedOut = noAudioSeconds > 0 && noAudioSeconds * rate < noAudioCount;
        if (timedOut) reportNoAudio();
        if (alertSeconds > 0) alertCount = noAudioCount;
    } else {
        noAudioCount = 0;
    }
    if (alertCount != 0 && status != RECEIVE_FLOWING) {
        if (noAudioCount == 0) alertCount = addFrames(alertCount, frames);
        if (alertSeconds > 0 && alertSeconds * rate < alertCount && !tones.localSounding())
            AlertTone(kAlertCycleMs, kAlertSilentMs);
    } else {
        alertCount = 0;
    }
    // A report starts the wait anew, as the next block would on seeing it:
    // the controller may set the status back to "nothing received" before
    // that block, and must not get the same time-out again at once.
    if (timedOut) noAudioCount = 0;
}

void zuze2lib::reportNoAudio() { receiver->SetError(RECEIVE_NO_AUDIO); }

void zuze2lib::captureChunk(int32_t* device, int frames, bool send, int at) {
    const int channels = streamChannels();
    currentInput = device;
    if (!levels.pflEmpty()) std::memset(pflBuffer, 0, sizeof(int32_t) * static_cast<size_t>(frames) * channels);
    if (AuxInUse(rec->auxMode))
        buildStreamWithAux(device, frames);
    else
        buildStream(device, frames);

    PreProcess(streamBuffer, frames, streamBuffer);
    writeMonitor(levels.pflEmpty() ? streamBuffer : pflBuffer, frames);
    mixCaptureFile(frames);
    meters.CalcNetOutLevel(streamBuffer, channels, frames);

    if (send) {
        DelayAudio(streamBuffer, frames);
        tones.AddDTMF(streamBuffer, frames, TONE_MODE_SENT, channels, 0, 0);
        ReceiveAudio(streamBuffer, frames);
    }
    if (at < recordBlock.frames) fillRecord(device, recordBlock.frames - at < frames ? recordBlock.frames - at : frames, at);
}

// The device input alone: metered, then routed or arranged into the stream.
void zuze2lib::buildStream(int32_t* device, int frames) {
    const int deviceChannels = rec->inputDeviceChannels;
    const int channels = streamChannels();
    meters.CalcMicLevel(device, deviceChannels, frames);
    if (inputRouting.load(std::memory_order_acquire))
        RouteInputToStream(frames);
    else
        ArrangeAudioInputChannels(device, streamBuffer, deviceChannels, frames);
    if (!levels.pflEmpty()) {
        AddToPFL(device, frames, PFL_DEVICE_BASE);
        FinalizeMixPFL(pflBuffer, frames, channels, &levels.envelopes.pfl);
    }
}

// The device input delayed to line up with the auxiliary input, both
// metered, and routed or mixed into the stream.
void zuze2lib::buildStreamWithAux(int32_t* device, int frames) {
    const int deviceChannels = rec->inputDeviceChannels;
    const int auxChannels = rec->auxChannels;
    const int channels = streamChannels();
    GetAuxAudio(auxBuffer, frames);
    meters.CalcAuxLevel(auxBuffer, auxChannels, frames);
    StdDelayAudio(device, frames, &auxDelay);
    meters.CalcMicLevel(device, deviceChannels, frames);
    if (inputRouting.load(std::memory_order_acquire)) {
        RouteInputToStream(frames);
    } else {
        ArrangeAudioInputChannels(auxBuffer, auxMixBuffer, auxChannels, frames);
        ArrangeAudioInputChannels(device, streamBuffer, deviceChannels, frames);
        MixOutput(streamBuffer, auxMixBuffer, streamBuffer, frames, channels, &levels.envelopes.auxMix);
    }
    if (!levels.pflEmpty()) {
        AddToPFL(auxBuffer, frames, PFL_AUX_BASE);
        AddToPFL(device, frames, PFL_DEVICE_BASE);
        FinalizeMixPFL(pflBuffer, frames, channels, &levels.envelopes.pfl);
    }
}

// File playback through the capture cursor: in play mode 1 the file
// replaces the input, otherwise it is mixed in; at the play levels.
void zuze2lib::mixCaptureFile(int frames) {
    if (!player || !playRun) return;
    const int channels = streamChannels();
    const int32_t unity[2] = {GAIN_UNITY, GAIN_UNITY};
    const int32_t play[2] = {levels.play(0), levels.play(1)};
    int32_t* envelope = &levels.envelopes.captureFileMix;
    if (levels.mode() == PLAYFILE_REPLACE) {
        player->GetAudio(streamBuffer, frames, channels, PLAY_CURSOR_CAPTURE);
        MixByChannelCount(streamBuffer, nullptr, streamBuffer, frames, channels, play, unity, envelope);
        return;
    }
    std::memset(fileScratchA, 0, sizeof(int32_t) * static_cast<size_t>(frames) * channels);
    player->GetAudio(fileScratchA, frames, channels, PLAY_CURSOR_CAPTURE);
    MixByChannelCount(streamBuffer, fileScratchA, streamBuffer, frames, channels, unity, play, envelope);
}

int32_t zuze2lib::monitorRingFrames() const {
    const int32_t frames = WORK_BUFFER_SAMPLES / streamChannels();
    return frames < MONITOR_RING_FRAMES ? frames : MONITOR_RING_FRAMES;
}

// The monitor latency within what the ring's resynchronisation allows.
int32_t zuze2lib::monitorDistance(int32_t ringFrames) const {
    const int32_t most = ringFrames / 3;
    return monitorLatency < most ? monitorLatency : most;
}

void zuze2lib::writeMonitor(const int32_t* source, int frames) {
    const int channels = streamChannels();
    const int32_t ringFrames = monitorRingFrames();
    int32_t w = monitorWrite.load(std::memory_order_relaxed);
    if (w < 0 || w >= ringFrames)
        w = (monitorDistance(ringFrames) + monitorRead.load(std::memory_order_acquire)) % ringFrames;
    w = RingWrite(FrameRing{monitorRing, channels, ringFrames}, w, source, channels, frames);
    monitorWrite.store(w, std::memory_order_release);
}

void zuze2lib::fillRecord(const int32_t* device, int frames, int at) {
    const int mode = options[OPTION_RECORD_MODE];
    const int channels = streamChannels();
    const int recorded = recordBlock.channels;
    int32_t* out = recordBuffer + static_cast<int64_t>(at) * recorded;
    const int64_t count = static_cast<int64_t>(frames) * channels;
    if (RecordModeIsMixed(mode)) {
        readReceived(out, channels, frames);
        for (int64_t i = 0; i < count; ++i) out[i] = (out[i] >> 1) + (streamBuffer[i] >> 1);
    } else if (mode == RECORD_RECEIVED) {
        readReceived(out, channels, frames);
    } else if (RecordModeIsSplit(mode)) {
        const int outputChannels = atLeastOne(rec->outputDeviceChannels);
        readReceived(receivedScratch, outputChannels, frames);
        MixAudio2(out, streamBuffer, channels, receivedScratch, outputChannels, frames);
    } else if (RecordModeIsDevice(mode)) {
        const int deviceChannels = rec->inputDeviceChannels;
        const int auxChannels = AuxInUse(rec->auxMode) ? rec->auxChannels : 0;
        const bool auxFirst = mode == RECORD_AUX_AND_DEVICE;
        for (int f = 0; f < frames; ++f) {
            int32_t* frame = out + static_cast<int64_t>(f) * recorded;
            int32_t* deviceAt = frame + (auxFirst ? auxChannels : 0);
            int32_t* auxAt = frame + (auxFirst ? 0 : deviceChannels);
            std::memcpy(deviceAt, device + static_cast<int64_t>(f) * deviceChannels, sizeof(int32_t) * deviceChannels);
            if (auxChannels > 0)
                std::memcpy(auxAt, auxBuffer + static_cast<int64_t>(f) * auxChannels, sizeof(int32_t) * auxChannels);
        }
    } else {
        std::memcpy(out, streamBuffer, sizeof(int32_t) * static_cast<size_t>(count));
    }
}

// The received audio of the same moment, converted to `channels`; silence
// before anything was received and while the ring holds less than half its
// target fill. Too much backlog is cut by half the target at a time.
bool zuze2lib::readReceived(int32_t* destination, int channels, int frames) {
    std::memset(destination, 0, sizeof(int32_t) * static_cast<size_t>(frames) * channels);
    const int32_t w = receivedWrite.load(std::memory_order_acquire);
    const int32_t ringFrames = receivedRingFrames();
    if (w < 0 || w >= ringFrames) return false;
    const int32_t target = receivedDistance();
    int32_t r = receivedRead.load(std::memory_order_relaxed) % ringFrames;
    const int32_t fill = (w - r + ringFrames) % ringFrames - frames;
    if (2 * fill > 3 * target) r = (r + target / 2) % ringFrames;
    if (2 * fill < target) return false;
    r = RingRead(FrameRing{receivedRing, outputChannels(), ringFrames}, r, destination, channels, frames);
    receivedRead.store(r, std::memory_order_release);
    return true;
}

void zuze2lib::SetInputRouting(const int32_t* table) { inputRouting.store(table, std::memory_order_release); }

void zuze2lib::ArrangeAudioInputChannels(int32_t* source, int32_t* destination, int sourceChannels, int frames) {
    ArrangeChannels(source, destination, sourceChannels, streamChannels(), frames, processing);
}

void zuze2lib::RouteInputToStream(int frames) {
    const bool withAux = rec && AuxInUse(rec->auxMode);
    const RouteSources from{currentInput, rec ? rec->inputDeviceChannels : 0, withAux ? auxBuffer : nullptr,
                            withAux ? rec->auxChannels : 0};
    RouteToStream(inputRouting.load(std::memory_order_acquire), from, streamBuffer, streamChannels(), frames,
                  &levels.envelopes.routing);
}

void zuze2lib::AddToPFL(int32_t* source, int frames, int kind) {
    if (!rec) return;
    if (kind == PFL_AUX_BASE)
        AddChannelsToPFL(levels, source, rec->auxChannels, frames, PFL_AUX_BASE, pflBuffer);
    else if (kind == PFL_DEVICE_BASE)
        AddChannelsToPFL(levels, source, rec->inputDeviceChannels, frames, PFL_DEVICE_BASE, pflBuffer);
}

void zuze2lib::ASIOAuxAudioIn(int16_t* block, int frames) { aux.ASIOAuxAudioIn(block, frames); }

void zuze2lib::GetAuxAudio(int32_t* destination, int frames) {
    if (rec) aux.GetAuxAudio(destination, frames, rec->auxChannels);
}

int zuze2lib::GetAuxAudioMix(int32_t* block, int frames) {
    return rec ? aux.GetAuxAudioMix(block, frames, rec->auxMode, rec->inputDeviceChannels) : 0;
}

void zuze2lib::StdDelayAudio(int32_t* block, int frames, delayconf* d) { ::StdDelayAudio(block, frames, d); }

void zuze2lib::DelayAudio(int32_t* block, int frames) {
    const int channels = streamChannels();
    DelayRing(sendDelayRing, sendDelayWrite, block, static_cast<int64_t>(frames) * channels,
              options[OPTION_SEND_DELAY], channels);
}

void zuze2lib::StartDTMFTone(int key, int ms) {
    if (rec) tones.StartDTMFTone(key, ms, rec->inputRate);
}

void zuze2lib::AlertTone(int cycleMs, int silentMs) {
    if (rec) tones.AlertTone(cycleMs, silentMs, rec->inputRate);
}

void zuze2lib::AddDTMF(int32_t* block, int frames, int mode, int channels, int left, int right) {
    tones.AddDTMF(block, frames, mode, channels, left, right);
}
