#include "liveplay.h"

#include <cstring>

#include "MilliSleep.h"
#include "SampleBlock.h"
#include "initlive.h"
#include "publish.h"
#include "srcconv.h"

namespace {

enum : int {
    DEFAULT_RATE = 44100,
    PLAY_BITRATE = 256000,
    START_BLOCKS = 2,
    READER_WAIT_MS = 1,
};

int nextSlot(int i) { return (i + 1) % PLAY_QUEUE_BLOCKS; }

}  // namespace

liveplay::liveplay() {
    for (auto& h : holders) h.store(0);
    for (auto& r : readIndex) r.store(0);
    for (srcconvinst*& s : resamplers) {
        s = new srcconvinst();
        InitSRCUni(s, DEFAULT_RATE, DEFAULT_RATE);
    }
}

liveplay::~liveplay() {
    running.store(false);
    waitForReaders();
    delete job;
    for (srcconvinst* s : resamplers) delete s;
}

// Once `running` is clear, no GetAudio that saw it set is still inside.
void liveplay::waitForReaders() {
    while (readers.load() > 0) mysleep(READER_WAIT_MS);
}

void liveplay::clearQueue() {
    for (int c = 0; c < PLAY_CURSORS; ++c) {
        for (WavBuf*& slot : queue[c]) slot = nullptr;
        readIndex[c].store(0);
        readOffset[c] = 0;
    }
    for (auto& h : holders) h.store(0);
    writeIndex.store(0);
}

void liveplay::Init(initplay r, const initlive* record) {
    running.store(false);
    waitForReaders();
    request = r;
    endCount = 0;
    request.partRead = 0;
    request.position = 0;
    request.length = 0;
    audioRate = record && record->inputRate > 0 ? record->inputRate : DEFAULT_RATE;
    const int deviceChannels = record ? record->outputDeviceChannels : 0;
    bufferChannels = r.channels > deviceChannels ? r.channels : deviceChannels;
    if (bufferChannels < 1) bufferChannels = 1;
    fileRate = r.fileRate > 0 ? r.fileRate : audioRate;
    clearQueue();
    delete job;
    job = nullptr;
    if (r.fileCount > 0 && r.files) {
        initpublish setup;
        std::memset(&setup, 0, sizeof setup);
        setup.kind = PUBLISH_KIND_BY_CODEC;
        setup.codec = PUBLISH_CODEC_RAW;
        setup.bitrate = PLAY_BITRATE;
        setup.sourceRate = fileRate;
        setup.outputRate = fileRate;
        setup.fileIndex = r.fileIndex;
        setup.startMs = r.startMs;
        setup.fileCount = r.fileCount;
        setup.files = r.files;
        job = new publish(&setup);
        bufferChannels = job->channelCount();
        // The files' own rate, as the job read it, is what plays.
        if (job->GetStatus()->sourceRate > 0) fileRate = job->GetStatus()->sourceRate;
        request.length = static_cast<int32_t>(job->total());
        if (job->total() == 0) {
            delete job;
            job = nullptr;
        }
    }
    for (srcconvinst* s : resamplers) {
        InitSRCUni(s, fileRate, audioRate);
        s->inputFill = 0;
    }
    for (int i = 0; job && i < START_BLOCKS; ++i) {
        int frames = 0;
        WavBuf* block = job->GetDataForFiles(0, &frames);
        if (block) queueBlock(block);
    }
}

int liveplay::queued(int cursor) const {
    return (writeIndex.load() - readIndex[cursor].load() + PLAY_QUEUE_BLOCKS) % PLAY_QUEUE_BLOCKS;
}

// The next slot may be filled when no cursor reads it and no cursor would
// find its queue empty after the fill.
bool liveplay::slotFree() const {
    const int w = writeIndex.load();
    if (holders[w].load() != 0) return false;
    for (const auto& r : readIndex)
        if (nextSlot(w) == r.load()) return false;
    return true;
}

void liveplay::queueBlock(WavBuf* block) {
    const int w = writeIndex.load();
    holders[w].store(PLAY_CURSORS);
    WavBufSetReady(block, 1);
    for (auto& ring : queue) ring[w] = block;
    writeIndex.store(nextSlot(w));
}

bool liveplay::AddBuffer(WavBuf* block) {
    if (!block || !slotFree()) return false;
    queueBlock(block);
    return true;
}

int liveplay::CheckBuffers(bool peek) {
    const int q = queued(PLAY_CURSOR_OUTPUT);
    if (q > 1) return PLAY_CHECK_PLAYING;
    if (peek) return PLAY_CHECK_PEEK_EMPTY + q;
    if (!slotFree()) return PLAY_CHECK_PLAYING;
    if (job) {
        int frames = 0;
        WavBuf* block = job->GetDataForFiles(0, &frames);
        if (block) {
            queueBlock(block);
            return PLAY_CHECK_PLAYING;
        }
        // No reader buffer free yet: the render goes on later.
        if (!job->Finished()) return PLAY_CHECK_PLAYING;
        if (endCount == 0) queueBlock(job->GetZeroData());
    }
    ++endCount;
    return endCount == 1 ? PLAY_CHECK_PLAYING : PLAY_CHECK_ENDED;
}

bool liveplay::hasBlock(int cursor) const { return readIndex[cursor].load() != writeIndex.load(); }

void liveplay::release(int cursor) {
    const int r = readIndex[cursor].load();
    WavBuf* block = queue[cursor][r];
    queue[cursor][r] = nullptr;
    if (holders[r].fetch_sub(1) == 1 && block) WavBufSetReady(block, 0);
    readIndex[cursor].store(nextSlot(r));
}

void liveplay::copyFrames(int32_t* out, const WavBuf* block, int offset, int frames, int channels) const {
    const int have = block->channels > 0 ? block->channels : bufferChannels;
    CopyAudio(out, channels, block->data + static_cast<int64_t>(offset) * have, have, frames);
}

int liveplay::GetPlayData(int32_t* out, int n, int channels, int cursor) {
    const size_t frameBytes = sizeof(int32_t) * static_cast<size_t>(channels);
    if (n <= 0) return cursor;
    if (!hasBlock(cursor)) {
        std::memset(out, 0, frameBytes * static_cast<size_t>(n));
        return cursor;
    }
    const WavBuf* block = queue[cursor][readIndex[cursor].load()];
    const int o = readOffset[cursor];
    if (o + n < block->frames) {
        copyFrames(out, block, o, n, channels);
        readOffset[cursor] = o + n;
        return cursor;
    }
    const int left = block->frames > o ? block->frames - o : 0;
    if (left > 0) copyFrames(out, block, o, left, channels);
    release(cursor);
    readOffset[cursor] = 0;
    const int m = n - left;
    out += static_cast<int64_t>(left) * channels;
    if (m == 0) return cursor;
    if (!hasBlock(cursor)) {
        std::memset(out, 0, frameBytes * static_cast<size_t>(m));
        return cursor;
    }
    const WavBuf* next = queue[cursor][readIndex[cursor].load()];
    if (next->frames < m) {
        copyFrames(out, next, 0, next->frames, channels);
        std::memset(out + static_cast<int64_t>(next->frames) * channels, 0,
                    frameBytes * static_cast<size_t>(m - next->frames));
        release(cursor);
    } else {
        copyFrames(out, next, 0, m, channels);
        readOffset[cursor] = m;
    }
    return cursor;
}

// The cursor's converter keeps the file frames it has not consumed; each
// pass tops its input up to what the output needs plus the look-ahead.
void liveplay::resampled(int32_t* out, int frames, int channels, int cursor) {
    srcconvinst* s = resamplers[cursor];
    const int taps = SRCLookAhead(s) + 1;
    const int lookAhead = taps > PLAY_LOOKAHEAD_FRAMES ? taps : PLAY_LOOKAHEAD_FRAMES;
    const int capacity = SRC_INPUT_SAMPLES / channels;
    const int maxChunk = static_cast<int>(static_cast<int64_t>(capacity - lookAhead - 1) * audioRate / fileRate);
    while (frames > 0 && maxChunk > 0) {
        const int chunk = frames < maxChunk ? frames : maxChunk;
        const int need = static_cast<int>(static_cast<int64_t>(chunk) * fileRate / audioRate + lookAhead);
        if (s->inputFill < need) {
            GetPlayData(s->input + static_cast<int64_t>(s->inputFill) * channels, need - s->inputFill, channels, cursor);
            s->inputFill = need;
        }
        int k;
        if (channels > 2)
            k = DoSRCUniMChn(s->input, out, chunk, s, channels);
        else if (channels == 2)
            k = DoSRCUnis(s->input, out, chunk, s);
        else
            k = DoSRCUni(s->input, out, chunk, s);
        if (k > s->inputFill) k = s->inputFill;
        std::memmove(s->input, s->input + static_cast<int64_t>(k) * channels,
                     sizeof(int32_t) * static_cast<size_t>(s->inputFill - k) * channels);
        s->inputFill -= k;
        out += static_cast<int64_t>(chunk) * channels;
        frames -= chunk;
    }
}

void liveplay::GetAudio(int32_t* out, int frames, int channels, int cursor) {
    readers.fetch_add(1);
    if (running.load() && out && frames > 0 && channels > 0 && channels <= SRC_MAX_CHANNELS && cursor >= 0 &&
        cursor < PLAY_CURSORS) {
        if (cursor == PLAY_CURSOR_OUTPUT) request.position += frames;
        if (hasBlock(cursor)) {
            if (fileRate == audioRate)
                GetPlayData(out, frames, channels, cursor);
            else
                resampled(out, frames, channels, cursor);
        }
    }
    readers.fetch_sub(1);
}

initplay* liveplay::Status() {
    if (!job) return nullptr;
    const initpublish* status = job->GetStatus();
    request.currentFile = status->fileIndex;
    request.partRead = status->partSamplesRead;
    request.partLength = status->partLength;
    return &request;
}
