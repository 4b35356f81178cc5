// The block loop of a render job: read, gain, fades, level overview,
// encoding, and the filler a header-bound output still owes at its end.
#include <cstring>

#include "CodecId.h"
#include "RenderedFormats.h"
#include "SendEncoders.h"
#include "WaveSamples.h"
#include "livemic.h"
#include "publish.h"
#include "readwavefile.h"

namespace {

enum : int {
    MAX_SILENT_BLOCKS = 64,   // filler encoded per call
};

void toLittleEndian(uint8_t* bytes, int count, int bytesPerSample) {
    for (int i = 0; i + bytesPerSample <= count; i += bytesPerSample) {
        const uint8_t first = bytes[i];
        bytes[i] = bytes[i + bytesPerSample - 1];
        bytes[i + bytesPerSample - 1] = first;
    }
}

}  // namespace

bool publish::openCurrent() {
    if (opened) return true;
    if (!reader->StartFile(false)) return false;
    reader->GoToSample(static_cast<unsigned long>(current.start));
    opened = true;
    return true;
}

void publish::enterSegment() {
    current = segment(fileIndex, partIndex);
    partRead = 0;
    reader->GoToSample(static_cast<unsigned long>(current.start));
}

// The next part, or the first part of the next file; false when the render
// has no more (the last file is done, or the next one fails to parse or open).
bool publish::nextSegment() {
    if (++partIndex < segmentCount(fileIndex)) {
        enterSegment();
        return true;
    }
    --filesLeft;
    if (filesLeft <= 0 || !parsed[static_cast<size_t>(fileIndex + 1)]) {
        filesLeft = 0;
        return false;
    }
    ++fileIndex;
    reader->StopFile();
    opened = false;
    reader->parseheader(cfg.files[fileIndex].path, false);
    if (reader->status != 0 || !reader->StartFile(false)) {
        filesLeft = 0;
        return false;
    }
    opened = true;
    partIndex = 0;
    enterSegment();
    return true;
}

void publish::process(int32_t* samples, int frames, int withLevels, int64_t before) {
    if (frames <= 0) return;
    if (limiter.active()) limiter.Apply(samples, static_cast<int64_t>(frames) * channels);
    if (fadeIn.active() && fadeIn.position < fadeIn.length) FadeInBlock(&fadeIn, samples, frames, channels);
    if (!fadeIn.active() || fadeIn.position >= fadeIn.length)
        FadeOutBlock(&fadeOut, samples, frames, channels, before, fadeOutStart);
    if (withLevels && !levelChunk.empty()) {
        uint8_t* to = levelChunk.data() + LEVEL_CHUNK_HEADER_BYTES + levelRuns * channels;
        levelRuns += WavePeakRuns(samples, frames, channels, to, (levelsPerChannel - levelRuns) * channels);
    }
}

void publish::encodeBlock() {
    const size_t samples = static_cast<size_t>(blockFrames) * channels;
    std::memcpy(encodeBlockBuffer, pending, sizeof(int32_t) * samples);
    pendingFrames = 0;
    const int n = sender->ReceiveAudio(encodeBlockBuffer);
    if (n <= 0 || output.frames + n > outputCapacity) return;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(encodeBlockBuffer);
    if (isPcm()) toLittleEndian(bytes, n, bytesPerSample);
    std::memcpy(reinterpret_cast<uint8_t*>(output.data) + output.frames, bytes, static_cast<size_t>(n));
    output.frames += n;
}

// Adds frames to the pending block and encodes every block that fills; a
// null `samples` adds silence.
void publish::appendFrames(const int32_t* samples, int frames) {
    while (frames > 0) {
        int take = blockFrames - pendingFrames;
        if (take > frames) take = frames;
        int32_t* to = pending + static_cast<int64_t>(pendingFrames) * channels;
        const size_t bytes = sizeof(int32_t) * static_cast<size_t>(take) * channels;
        if (samples) {
            std::memcpy(to, samples, bytes);
            samples += static_cast<int64_t>(take) * channels;
        } else {
            std::memset(to, 0, bytes);
        }
        pendingFrames += take;
        frames -= take;
        if (pendingFrames == blockFrames) encodeBlock();
    }
}

WavBuf* publish::Convert(WavBuf* block) {
    output.frames = 0;
    WavBufSetReady(&output, 0);
    if (!sender || !block) return &output;
    if (block->frames > 0)
        appendFrames(block->data, block->frames);
    else
        appendFrames(nullptr, blockFrames - pendingFrames);
    return &output;
}

void publish::ConvertAppendLast() {
    if (sender && pendingFrames > 0) appendFrames(nullptr, blockFrames - pendingFrames);
}

WavBuf* publish::deliver(WavBuf* result, int bytes, int* out) {
    if (bytesLeft >= 0) {
        if (bytes > bytesLeft) bytes = static_cast<int>(bytesLeft);
        bytesLeft -= bytes;
    }
    *out = bytes;
    if (bytes <= 0) return nullptr;
    result->frames = bytes;
    return result;
}

// The last block: the encoder's pending frames are flushed. An output
// whose header named its length owes the rest as filler (silence), which
// the following calls deliver.
WavBuf* publish::finishRender(WavBuf* result, int bytes, int* out) {
    if (isCoded()) {
        if (result != &output) output.frames = 0;
        ConvertAppendLast();
        result = &output;
        bytes = output.frames;
    }
    WavBuf* last = deliver(result, bytes, out);
    if (bytesLeft > 0) tailBytes = bytesLeft;
    bytesLeft = 0;
    return last ? last : deliverTail(out);
}

WavBuf* publish::deliverTail(int* out) {
    *out = 0;
    if (tailBytes <= 0 || !output.data) {
        tailBytes = 0;
        return nullptr;
    }
    output.frames = 0;
    const int64_t room = outputCapacity - 2 * SEND_BLOCK_BYTES;
    if (isPcm()) {
        output.frames = static_cast<int32_t>(tailBytes < room ? tailBytes : room);
        std::memset(output.data, 0, static_cast<size_t>(output.frames));
    } else {
        for (int i = 0; i < MAX_SILENT_BLOCKS && output.frames < tailBytes && output.frames < room; ++i)
            appendFrames(nullptr, blockFrames);
        if (output.frames > tailBytes) output.frames = static_cast<int32_t>(tailBytes);
    }
    tailBytes -= output.frames;
    if (output.frames == 0) tailBytes = 0;  // an encoder that yields nothing owes nothing more
    *out = output.frames;
    return output.frames > 0 ? &output : nullptr;
}

WavBuf* publish::GetDataForFiles(int withLevels, int* bytes) {
    int ignored = 0;
    if (!bytes) bytes = &ignored;
    *bytes = 0;
    if (totalSamples == 0 || cfg.kind == PUBLISH_KIND_PARSE_ONLY) return nullptr;
    if (filesLeft == 0) return deliverTail(bytes);
    // A block whose frames all went into the encoder's pending block yields
    // no bytes; the loop goes on until one does or the render ends.
    while (filesLeft > 0) {
        if (!openCurrent()) {
            filesLeft = 0;
            return finishRender(nullptr, 0, bytes);
        }
        WavBuf* in = reader->GetBuf(channels);
        if (!in) return nullptr;
        WavBufSetReady(in, 0);
        const int64_t left = current.length - partRead;
        const int n = left < in->frames ? static_cast<int>(left < 0 ? 0 : left) : in->frames;
        const int64_t before = samplesDone;
        samplesDone += n;
        process(in->data, n, withLevels, before);
        WavBuf* result = in;
        int produced = 0;
        if (isCoded()) output.frames = 0;
        if (n > 0) {
            in->frames = n;
            partRead += n;
            if (isCoded()) {
                appendFrames(in->data, n);
                result = &output;
                produced = output.frames;
            } else {
                produced = n;
            }
        }
        if (partRead >= current.length && !nextSegment()) return finishRender(result, produced, bytes);
        if (produced > 0) return deliver(result, produced, bytes);
    }
    return nullptr;
}
