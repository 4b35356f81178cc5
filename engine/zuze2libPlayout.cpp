// The engine body's receive path: creating and replacing it, and the
// play-out entry that takes its decoded buffers into the play queue and
// plays them out in device-sized blocks, over the headphone monitor and
// with file playback and the local tone.
#include <cstring>

#include "GainWords.h"
#include "Mixers.h"
#include "SampleBlock.h"
#include "TraceL.h"
#include "livemic.h"
#include "liveplay.h"
#include "liveudp.h"
#include "RecordModes.h"
#include "zuze2lib.h"

namespace {

constexpr int32_t kReceivedSyncDivisor = 10;
constexpr int kNoDataStatus = RECEIVE_RESET;
constexpr int kLevelShift = 8;  // 8.24 gains to the 16.16 levels of the local tone
constexpr int kGainShift = 24;  // 8.24 products

int32_t product824(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> kGainShift);
}

}  // namespace

void zuze2lib::deleteReceiver() {
    emptyPlayQueue();
    if (sender) sender->setReceiver(nullptr);
    delete receiver;
    receiver = nullptr;
}

// A fresh receive path on the record, with the stored no-audio time-out.
void zuze2lib::replaceReceiver() {
    deleteReceiver();
    receiver = new liveudp(rec);
    receiver->setOption(OPTION_NO_AUDIO_TIMEOUT, options[OPTION_NO_AUDIO_TIMEOUT]);
}

void zuze2lib::emptyPlayQueue() {
    for (WavBuf*& entry : playQueue) entry = nullptr;
    playRead = playWrite = playOffset = 0;
}

void zuze2lib::resetReceivedRing() {
    receivedRead.store(0, std::memory_order_relaxed);
    receivedWrite.store(-1, std::memory_order_release);
    receivedSync = rec ? rec->inputRate / kReceivedSyncDivisor : 0;
}

int zuze2lib::outputChannels() const {
    return rec && rec->outputDeviceChannels > 0 ? rec->outputDeviceChannels : 1;
}

// 16384 frames, fewer for an output device of more than 8 channels.
int32_t zuze2lib::receivedRingFrames() const {
    const int32_t frames = WORK_BUFFER_SAMPLES / outputChannels();
    return frames < RECEIVED_RING_FRAMES ? frames : RECEIVED_RING_FRAMES;
}

// The distance kept between the ring's writer and reader, within what the
// reader's resynchronisation allows.
int32_t zuze2lib::receivedDistance() const {
    const int32_t most = receivedRingFrames() / 3;
    return receivedSync < most ? receivedSync : most;
}

int zuze2lib::playQueueLength() const {
    int n = 0;
    for (const WavBuf* entry : playQueue) n += entry != nullptr;
    return n;
}

// Free entries from playWrite on: a queue never overwrites a buffer it
// still has to play.
int zuze2lib::playQueueRoom() const {
    int room = 0;
    while (room < PLAY_QUEUE_ENTRIES && !playQueue[(playWrite + room) % PLAY_QUEUE_ENTRIES]) ++room;
    return room;
}

int zuze2lib::SendMeAudio(WavBuf** out, int limit) {
    if (!receiver) return 0;
    int n = receiver->SendAudio(out, limit);
    TraceL(TRACE_DEBUG, "SendAudio,size=%d", n);
    return n;
}

int zuze2lib::ASIOGetAudio() {
    const int room = playQueueRoom();
    if (room <= 0) return 0;
    WavBuf* taken[PLAY_QUEUE_ENTRIES];
    const int n = SendMeAudio(taken, room);
    const int channels = outputChannels();
    for (int i = 0; i < n; ++i) {
        playQueue[playWrite] = taken[i];
        playWrite = (playWrite + 1) % PLAY_QUEUE_ENTRIES;
        keepReceived(taken[i], channels);
    }
    return n;
}

// The buffer's audio into the ring kept for recording: at the record
// levels in record mode 3, as it is otherwise; the received-audio meter
// sees what goes in.
void zuze2lib::keepReceived(const WavBuf* buffer, int channels) {
    const int sourceChannels = buffer->channels > 0 ? buffer->channels : channels;
    const bool levelled = options[OPTION_RECORD_MODE] == RECORD_MIXED_LEVELLED;
    const int32_t ringFrames = receivedRingFrames();
    int32_t w = receivedWrite.load(std::memory_order_relaxed);
    if (w < 0 || w >= ringFrames) w = (receivedDistance() + receivedRead.load(std::memory_order_acquire)) % ringFrames;
    int done = 0;
    while (done < buffer->frames) {
        int chunk = ringFrames - w;
        if (chunk > buffer->frames - done) chunk = buffer->frames - done;
        int32_t* to = receivedRing + static_cast<size_t>(w) * channels;
        const int32_t* from = buffer->data + static_cast<size_t>(done) * sourceChannels;
        if (!levelled) CalcUDPLevel(from, chunk);
        CopyAudio(to, channels, from, sourceChannels, chunk);
        if (levelled) {
            if (channels == 2)
                StereoApplyRecAudioLevel(to, to, chunk, levels.record(0), levels.record(1), &levels.envelopes.recordLevel);
            else
                ApplyRecAudioLevel(to, to, chunk * channels, levels.record(0), &levels.envelopes.recordLevel);
            CalcUDPLevel(to, chunk);
        }
        w = (w + chunk) % ringFrames;
        done += chunk;
    }
    receivedWrite.store(w, std::memory_order_release);
}

// block = block x monitor gains + received x received-audio gains, limited
// with the output-mix envelope; a null `received` leaves the monitor alone.
void zuze2lib::mixPlayout(int32_t* block, const int32_t* received, int frames, int channels,
                          const PlayoutGains& g) {
    MixByChannelCount(block, received, block, frames, channels, g.monitor, g.received, &levels.envelopes.outputMix);
}

// `frames` frames of the buffer (from playOffset) into playoutCopy at
// frame `at` and mixed into the block there.
void zuze2lib::playReceived(int32_t* block, int at, WavBuf* buffer, int frames, int channels,
                            const PlayoutGains& g) {
    const int sourceChannels = buffer->channels > 0 ? buffer->channels : channels;
    int32_t* copy = playoutCopy + static_cast<size_t>(at) * channels;
    CopyAudio(copy, channels, buffer->data + playOffset, sourceChannels, frames);
    mixPlayout(block + static_cast<size_t>(at) * channels, copy, frames, channels, g);
    playOffset += frames * sourceChannels;
}

// File playback through the play-out cursor, at the headphone levels times
// the play levels (silent in play mode 2). Play mode 1 replaces what the
// block holds; the other modes mix the file in. While sending, the file
// is taken in the stream's channels, so the headphones hear what is sent.
void zuze2lib::mixPlayoutFile(int32_t* block, int frames, int channels) {
    if (!player || !playRun) return;
    const int mode = levels.mode();
    const int32_t unity[2] = {GAIN_UNITY, GAIN_UNITY};
    int32_t file[2] = {0, 0};
    if (mode != PLAYFILE_NOT_IN_HEADPHONES)
        for (int side = 0; side < 2; ++side) file[side] = product824(levels.hp(side), levels.play(side));
    int32_t* envelope = &levels.envelopes.playoutFileMix;
    const int sourceChannels = sendFlag.load(std::memory_order_relaxed) ? streamChannels() : channels;
    const bool direct = mode == PLAYFILE_REPLACE && sourceChannels == channels;
    if (direct) {
        player->GetAudio(block, frames, channels, PLAY_CURSOR_OUTPUT);
        MixByChannelCount(block, nullptr, block, frames, channels, file, unity, envelope);
        return;
    }
    // An empty queue writes nothing: the block stays as it is.
    if (mode == PLAYFILE_REPLACE && player->queued(PLAY_CURSOR_OUTPUT) == 0) {
        MixByChannelCount(block, nullptr, block, frames, channels, file, unity, envelope);
        return;
    }
    const int widest = sourceChannels > channels ? sourceChannels : channels;
    const int part = WORK_BUFFER_SAMPLES / widest;
    for (int at = 0; at < frames; at += part) {
        const int n = frames - at < part ? frames - at : part;
        int32_t* out = block + static_cast<int64_t>(at) * channels;
        std::memset(fileScratchB, 0, sizeof(int32_t) * static_cast<size_t>(n) * sourceChannels);
        player->GetAudio(fileScratchB, n, sourceChannels, PLAY_CURSOR_OUTPUT);
        if (mode == PLAYFILE_REPLACE) {
            CopyAudio(out, channels, fileScratchB, sourceChannels, n);
            MixByChannelCount(out, nullptr, out, n, channels, file, unity, envelope);
        } else {
            CopyAudio(fileScratchB, channels, fileScratchB, sourceChannels, n);
            // The block already carries its levels; the file comes in at its own.
            MixByChannelCount(out, fileScratchB, out, n, channels, unity, file, envelope);
        }
    }
}

// The buffer at playRead is played: the receive path may reuse it.
void zuze2lib::releasePlayed() {
    WavBufSetReady(playQueue[playRead], 0);
    playQueue[playRead] = nullptr;
    playOffset = 0;
    playRead = (playRead + 1) % PLAY_QUEUE_ENTRIES;
}

int32_t* zuze2lib::ASIOAudioOut(int32_t* block, int frames) {
    if (!receiver || !rec || !block || frames <= 0) return playoutCopy;
    const int channels = outputChannels();
    if (frames > WORK_BUFFER_SAMPLES / channels) frames = WORK_BUFFER_SAMPLES / channels;
    std::memset(block, 0, sizeof(int32_t) * static_cast<size_t>(frames) * channels);

    readMonitor(block, frames, channels);
    PlayoutGains g{};
    monitorGains(g.monitor);

    if (receiver->takeDecodedFlag()) {
        TraceL(TRACE_DEBUG, "ASIOGetAudio from Alarm");
        if (ASIOGetAudio() == 0) receiver->markDecoded();
    }

    receivedGains(frames, g.received);

    int done = 0;
    bool fetchAtEnd = false;
    while (done < frames && playQueue[playRead]) {
        WavBuf* buffer = playQueue[playRead];
        const int sourceChannels = buffer->channels > 0 ? buffer->channels : channels;
        const int left = buffer->frames - playOffset / sourceChannels;
        const int wanted = frames - done;
        if (wanted < left) {
            playReceived(block, done, buffer, wanted, channels, g);
            done = frames;
            break;
        }
        if (left <= 0) {
            releasePlayed();
            continue;
        }
        playReceived(block, done, buffer, left, channels, g);
        releasePlayed();
        done += left;
        if (!playQueue[playRead])
            ASIOGetAudio();
        else
            fetchAtEnd = true;
    }
    if (done < frames) {
        const int rest = frames - done;
        std::memset(playoutCopy + static_cast<size_t>(done) * channels, 0, sizeof(int32_t) * static_cast<size_t>(rest) * channels);
        mixPlayout(block + static_cast<size_t>(done) * channels, nullptr, rest, channels, g);
        receiver->SetError(kNoDataStatus);
    }

    mixPlayoutFile(block, frames, channels);
    compensateCrossTalk(block, frames, channels);
    tones.AddDTMF(block, frames, TONE_MODE_LOCAL, channels, g.received[0] >> kLevelShift, g.received[1] >> kLevelShift);

    if (fetchAtEnd) ASIOGetAudio();
    return playoutCopy;
}
