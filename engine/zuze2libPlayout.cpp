// The engine body's receive path: creating and replacing it, and the
// play-out entry that takes its decoded buffers into the play queue and
// plays them out in device-sized blocks.
#include <cstring>

#include "Mixers.h"
#include "SampleBlock.h"
#include "TraceL.h"
#include "livemic.h"
#include "liveudp.h"
#include "zuze2lib.h"

namespace {

constexpr int32_t kReceivedSyncDivisor = 10;
constexpr int32_t kRecordModeLevelled = 3;
constexpr int kNoDataStatus = RECEIVE_RESET;

struct PlayoutGains {
    int32_t monitor[2];
    int32_t received[2];
};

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
    receivedWrite = -1;
    receivedRead = 0;
    receivedSync = rec ? rec->inputRate / kReceivedSyncDivisor : 0;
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
    const int channels = rec && rec->outputDeviceChannels > 0 ? rec->outputDeviceChannels : 1;
    for (int i = 0; i < n; ++i) {
        playQueue[playWrite] = taken[i];
        playWrite = (playWrite + 1) % PLAY_QUEUE_ENTRIES;
        if (receivedWrite < 0) receivedWrite = (receivedSync + receivedRead) % RECEIVED_RING_FRAMES;
        keepReceived(taken[i], channels);
    }
    return n;
}

// The buffer's audio into the ring kept for recording: at the record
// levels in record mode 3, as it is otherwise; the received-audio meter
// sees what goes in.
void zuze2lib::keepReceived(const WavBuf* buffer, int channels) {
    const int sourceChannels = buffer->channels > 0 ? buffer->channels : channels;
    const bool levelled = options[OPTION_RECORD_MODE] == kRecordModeLevelled;
    int done = 0;
    while (done < buffer->frames) {
        int chunk = RECEIVED_RING_FRAMES - receivedWrite;
        if (chunk > buffer->frames - done) chunk = buffer->frames - done;
        int32_t* to = receivedRing + static_cast<size_t>(receivedWrite) * channels;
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
        receivedWrite = (receivedWrite + chunk) % RECEIVED_RING_FRAMES;
        done += chunk;
    }
}

// block = block x monitor gains + received x received-audio gains, limited
// with the output-mix envelope; a null `received` leaves the monitor alone.
void zuze2lib::mixPlayout(int32_t* block, const int32_t* received, int frames, int channels) {
    // Monitor gains (the headphone monitor of the user's own input) and the
    // talk-back control of the received audio belong here: until they
    // come, the monitor is silent and the received audio is heard at the
    // headphone levels.
    PlayoutGains g{{0, 0}, {levels.hp(0), levels.hp(1)}};
    int32_t* envelope = &levels.envelopes.outputMix;
    if (channels == 2)
        StereoMixOutput(block, received, block, frames, g.monitor[0], g.monitor[1], g.received[0], g.received[1], envelope);
    else if (channels == 1)
        MixOutput(block, received, block, frames, g.monitor[0], g.received[0], envelope);
    else
        MChnMixOutput(block, received, block, frames, g.monitor[0], g.received[0], channels, envelope);
}

// `frames` frames of the buffer (from playOffset) into playoutCopy at
// frame `at` and mixed into the block there.
void zuze2lib::playReceived(int32_t* block, int at, WavBuf* buffer, int frames, int channels) {
    const int sourceChannels = buffer->channels > 0 ? buffer->channels : channels;
    int32_t* copy = playoutCopy + static_cast<size_t>(at) * channels;
    CopyAudio(copy, channels, buffer->data + playOffset, sourceChannels, frames);
    mixPlayout(block + static_cast<size_t>(at) * channels, copy, frames, channels);
    playOffset += frames * sourceChannels;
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
    const int channels = rec->outputDeviceChannels > 0 ? rec->outputDeviceChannels : 1;
    if (frames > WORK_BUFFER_SAMPLES / channels) frames = WORK_BUFFER_SAMPLES / channels;
    std::memset(block, 0, sizeof(int32_t) * static_cast<size_t>(frames) * channels);

    // The headphone monitor of the processed input comes in here.

    if (receiver->takeDecodedFlag()) {
        TraceL(TRACE_DEBUG, "ASIOGetAudio from Alarm");
        if (ASIOGetAudio() == 0) receiver->markDecoded();
    }

    // Talk-back counting comes in here.

    int done = 0;
    bool fetchAtEnd = false;
    while (done < frames && playQueue[playRead]) {
        WavBuf* buffer = playQueue[playRead];
        const int sourceChannels = buffer->channels > 0 ? buffer->channels : channels;
        const int left = buffer->frames - playOffset / sourceChannels;
        const int wanted = frames - done;
        if (wanted < left) {
            playReceived(block, done, buffer, wanted, channels);
            done = frames;
            break;
        }
        if (left <= 0) {
            releasePlayed();
            continue;
        }
        playReceived(block, done, buffer, left, channels);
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
        mixPlayout(block + static_cast<size_t>(done) * channels, nullptr, rest, channels);
        receiver->SetError(kNoDataStatus);
    }

    // File playback, cross-talk compensation and the local tone come in here.

    if (fetchAtEnd) ASIOGetAudio();
    return playoutCopy;
}
