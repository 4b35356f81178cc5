// Plays a WAVE or broadcast-WAVE file, or a list of them, into the zuze
// audio. A render job without encoding produces the blocks; they are queued
// for two cursors that read at their own pace, cursor 0 on the play-out
// side and cursor 1 on the capture side, each resampled from the file rate
// to the capture rate when the two differ.
//
// Init and CheckBuffers run on the controller's threads, GetAudio on the
// audio device threads, without locks: writeIndex is written by the filler
// only, each readIndex and readOffset by its own cursor. A queued block is
// released (its ready flag cleared, so the reader may fill it again) once
// both cursors have finished it.
#pragma once

#include <atomic>
#include <cstdint>

#include "WavBuf.h"
#include "initplay.h"

struct initlive;
struct srcconvinst;
class publish;

enum : int {
    PLAY_QUEUE_BLOCKS = 32,
    PLAY_CURSORS = 2,
    PLAY_CURSOR_OUTPUT = 0,
    PLAY_CURSOR_CAPTURE = 1,
    PLAY_LOOKAHEAD_FRAMES = 32,
};

class liveplay {
public:
    liveplay();
    ~liveplay();
    liveplay(const liveplay&) = delete;
    liveplay& operator=(const liveplay&) = delete;

    // Starts a new playback (stopped until SetRunning); the record may be null.
    void Init(initplay request, const initlive* record);
    // Keeps blocks queued for the play-out cursor. peek: only report.
    // PLAY_CHECK_PLAYING while playing, PLAY_CHECK_PEEK_EMPTY + the queue
    // depth for a peek at a depth of one or none, PLAY_CHECK_ENDED once the
    // end was reported (the controller then stops).
    int CheckBuffers(bool peek);
    // Queues a filled block for both cursors; false when the queue is full.
    bool AddBuffer(WavBuf* block);
    // Writes `frames` frames of `channels` channels for the cursor;
    // writes nothing while stopped or with nothing queued.
    void GetAudio(int32_t* out, int frames, int channels, int cursor);
    // Takes frames from the cursor's queue, converting the channel count;
    // frames missing at the end of the queue are zeros. Returns the cursor.
    int GetPlayData(int32_t* out, int frames, int channels, int cursor);

    void SetRunning(bool run) { running.store(run); }
    bool isRunning() const { return running.load(); }
    // The status record, refreshed from the render job; null without one.
    initplay* Status();

    int audioRateValue() const { return audioRate; }
    int fileRateValue() const { return fileRate; }
    int bufferChannelsValue() const { return bufferChannels; }
    int queued(int cursor) const;
    int readOffsetOf(int cursor) const { return readOffset[cursor]; }

private:
    void waitForReaders();
    void clearQueue();
    void queueBlock(WavBuf* block);
    bool slotFree() const;
    void release(int cursor);
    bool hasBlock(int cursor) const;
    void copyFrames(int32_t* out, const WavBuf* block, int offset, int frames, int channels) const;
    void resampled(int32_t* out, int frames, int channels, int cursor);

    initplay request{};
    WavBuf* queue[PLAY_CURSORS][PLAY_QUEUE_BLOCKS] = {};
    std::atomic<int32_t> holders[PLAY_QUEUE_BLOCKS];  // cursors that still read each queued block
    std::atomic<int32_t> writeIndex{0};
    std::atomic<int32_t> readIndex[PLAY_CURSORS];
    int32_t readOffset[PLAY_CURSORS] = {};
    std::atomic<bool> running{false};
    std::atomic<int32_t> readers{0};  // GetAudio calls in progress
    int32_t endCount = 0;
    srcconvinst* resamplers[PLAY_CURSORS] = {};
    int32_t bufferChannels = 1;
    int32_t fileRate = 44100;
    int32_t audioRate = 44100;
    publish* job = nullptr;
};
