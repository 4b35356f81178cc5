// One render job: a list of WAVE or broadcast-WAVE files, each restricted
// to its parts, turned into one continuous output (PCM WAVE, MPEG-1 Layer
// II in broadcast WAVE or raw, ADTS AAC, or the processed 32-bit samples
// for the file player), with a gain and peak limiter, fades and a level
// overview. Coded output comes from a send path the job owns, so a render
// encodes exactly as a stream would and never touches a live stream's
// encoder. Rendering is synchronous: the caller pulls one block at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "PublishFade.h"
#include "PublishLimiter.h"
#include "WavBuf.h"
#include "initlive.h"
#include "initpublish.h"

class livemic;
class readwavefile;

enum : int {
    PUBLISH_EXTENSION_CHARS = 5,   // ".wav" and its terminating zero
};

class publish {
public:
    explicit publish(initpublish* setup);
    ~publish();
    publish(const publish&) = delete;
    publish& operator=(const publish&) = delete;

    // The header of the output file (null with length 0 where the output
    // has none) and its extension.
    const uint8_t* GetHeader(int* length, char* extension, bool withLevels);
    // Opens the first file at its first frame to render, then GetHeader;
    // length 0 and no header when there is nothing to render.
    const uint8_t* GetHeaderForFiles(int* length, char* extension, bool withLevels);
    // The next output block with its byte count (frames for the raw
    // samples of the file player); null with 0 when the render is done or
    // no buffer is free yet (Finished tells the two apart).
    WavBuf* GetDataForFiles(int withLevels, int* bytes);
    // Silence of 16384 frames of the job's channels.
    WavBuf* GetZeroData();
    initpublish* GetStatus();
    // Encodes a block of the job's channels; the bytes are left in the
    // job's output block, which is returned (its `frames` = bytes).
    WavBuf* Convert(WavBuf* block);
    // Pads the frames still waiting for the encoder to a whole block,
    // encodes it and appends the bytes to the output block.
    void ConvertAppendLast();
    // The trailing "levl" chunk of a rendered WAVE, or null.
    const uint8_t* GetLastChunks(int* length);
    // Writes the parts of every record whose list differs from the one
    // this job read from that file. 0, or -1 when a file was not written.
    int WriteNewParts(FileToPublish* files, int count);

    bool Finished() const { return filesLeft == 0 && tailBytes == 0; }
    int channelCount() const { return channels; }
    int64_t total() const { return totalSamples; }

private:
    struct Segment {
        int64_t start;
        int64_t length;
    };

    void parseSources();
    int64_t countRendered() const;
    int segmentCount(int file) const;
    Segment segment(int file, int part) const;
    bool refuseOutput() const;
    void setUpOutput();
    void setUpSendPath();
    void setUpBroadcastWave();
    void writeBack();
    bool openCurrent();
    void enterSegment();
    bool nextSegment();
    void process(int32_t* samples, int frames, int withLevels, int64_t before);
    WavBuf* deliver(WavBuf* result, int bytes, int* out);
    void encodeBlock();
    void appendFrames(const int32_t* samples, int frames);
    WavBuf* finishRender(WavBuf* result, int bytes, int* out);
    WavBuf* deliverTail(int* out);
    bool isPcm() const;
    bool isCoded() const;

    initpublish cfg;
    initpublish* caller;
    readwavefile* reader = nullptr;
    livemic* sender = nullptr;
    initlive senderRecord{};
    char senderConfig[CODEC_CONFIG_TEXT] = {};
    std::vector<bool> parsed;       // per file: its parse was accepted

    int firstFile = 0;
    int lastFile = -1;
    int channels = 1;
    int64_t totalSamples = 0;
    int blockFrames = 0;
    int bytesPerSample = 2;

    // Headers.
    uint8_t pcmHeader[44] = {};
    uint32_t pcmDataBytes = 0;
    std::vector<uint8_t> bwfHeader;
    uint32_t mpegDataBytes = 0;

    // Buffers, all allocated at construction.
    WavBuf zero{};
    WavBuf output{};
    int64_t outputCapacity = 0;   // bytes
    int32_t* pending = nullptr;   // frames waiting for a whole encoder block
    int pendingFrames = 0;
    int32_t* encodeBlockBuffer = nullptr;
    std::vector<uint8_t> levelChunk;  // header, level bytes, room for a pad byte
    int64_t levelsPerChannel = 0;
    int64_t levelRuns = 0;

    PublishLimiter limiter;
    PublishFade fadeIn;
    PublishFade fadeOut;
    int64_t fadeOutStart = 0;

    // Play position.
    int fileIndex = 0;
    int partIndex = 0;
    Segment current{0, 0};
    int64_t partRead = 0;
    int64_t samplesDone = 0;
    int filesLeft = 0;
    bool opened = false;
    int64_t bytesLeft = -1;   // header-bound outputs: bytes still to deliver; -1 unbounded
    int64_t tailBytes = 0;    // bytes of filler still owed after the audio ended
};
