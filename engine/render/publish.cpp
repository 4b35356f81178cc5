// Construction, headers, status and writing parts back; the block loop is
// in PublishRender.cpp.
#include "publish.h"

#include <climits>
#include <cstring>
#include <ctime>

#include "CodecId.h"
#include "RenderedFormats.h"
#include "SendCodecPlan.h"
#include "SendEncoders.h"
#include "livemic.h"
#include "readwavefile.h"

namespace {

enum : int {
    MS_PER_SECOND = 1000,
    MIN_OUTPUT_RATE = 8000,
    MAX_OUTPUT_RATE = 192000,
    MAX_UPSAMPLING = 8,          // the send path carries at most this ratio within its block room
    MP2_FADE_LEAD = 1152,        // the encoders' delay, covered by an earlier fade-out
    AAC_HE_FADE_LEAD = 2048,
    LEVEL_RUN_FRAMES = 256,
    LEVEL_PRESET = 127,
    LEVEL_SPARE_BYTES = 2,
    PROTOCOL_NONE = 255,
    CODED_MAX_CHANNELS = 2,
    BITS_24 = 24,
    BYTES_16 = 2,
    BYTES_24 = 3,
};

// Checked on top of the general range: 8000 passes the range test but is refused for Layer II.
constexpr int kMp2Rates[] = {16000, 22050, 24000, 32000, 44100, 48000};

bool isMp2Codec(int codec) { return codec == CODEC_MP2 || codec == CODEC_MP2_DUAL_MONO; }
bool isAdtsCodec(int codec) { return codec == CODEC_AAC_HE || codec == CODEC_AAC_HEV2 || codec == CODEC_AAC_LC; }
bool isPcmCodec(int codec) {
    return codec == CODEC_L16 || codec == CODEC_L16_SURR || codec == CODEC_L24 || codec == CODEC_L24_SURR;
}

bool isMp2Rate(int rate) {
    for (int r : kMp2Rates)
        if (r == rate) return true;
    return false;
}

int64_t atLeastZero(int64_t v) { return v < 0 ? 0 : v; }

// Copies bytewise, so T must be trivially copyable. The result comes from new[] and belongs to the
// record that receives it; an empty source gives null.
template <class T>
T* copyArray(const T* from, size_t count) {
    if (count == 0) return nullptr;
    T* to = new T[count];
    std::memcpy(to, from, sizeof(T) * count);
    return to;
}

}  // namespace

// Works on its own copy of the setup and touches the caller's only through writeBack, at each exit
// from here. The files array is not copied: its records are filled in place and must outlive the
// job. An early exit leaves totalSamples and filesLeft at 0, so later calls find nothing to
// render.
publish::publish(initpublish* setup) : cfg(*setup), caller(setup) {
    cfg.status = 0;
    cfg.totalSamples = 0;
    cfg.samplesDone = 0;
    if (cfg.kind == PUBLISH_KIND_MPEG_BWF) cfg.codec = CODEC_MP2;
    // A file index of 0 or more renders that file alone; a negative one renders the whole list.
    // Both bounds are fixed here because GetStatus later overwrites cfg.fileIndex.
    firstFile = cfg.fileIndex >= 0 ? cfg.fileIndex : 0;
    lastFile = cfg.fileIndex >= 0 ? firstFile : cfg.fileCount - 1;
    reader = new readwavefile();
    if (!cfg.files || cfg.fileCount <= 0 || firstFile >= cfg.fileCount) {
        writeBack();
        return;
    }
    if (refuseOutput()) {
        cfg.status = PUBLISH_STATUS_UNSUPPORTED_OUTPUT;
        writeBack();
        return;
    }
    parseSources();
    totalSamples = countRendered();
    cfg.sourceRate = cfg.files[firstFile].sampleRate;
    const bool coded = cfg.kind != PUBLISH_KIND_PARSE_ONLY && isCoded();
    // A ratio of exactly 8 passes, such as 6000 to 48000. The test also turns away a source rate
    // of 0, by which the setup steps below would divide.
    if (totalSamples > 0 && coded && cfg.outputRate > static_cast<int64_t>(MAX_UPSAMPLING) * cfg.sourceRate) {
        cfg.status = PUBLISH_STATUS_UNSUPPORTED_OUTPUT;
        totalSamples = 0;
    }
    if (totalSamples == 0) {
        writeBack();
        return;
    }
    setUpOutput();
    if (cfg.kind != PUBLISH_KIND_PARSE_ONLY) {
        // The order matters: setUpOutput settles channels and codec, setUpBroadcastWave settles
        // the bit rate, and setUpSendPath copies all three into the encoder's record.
        if (cfg.kind == PUBLISH_KIND_MPEG_BWF) setUpBroadcastWave();
        if (isCoded()) setUpSendPath();
        filesLeft = lastFile - firstFile + 1;
        fileIndex = firstFile;
        current = segment(firstFile, 0);
    }
    writeBack();
}

publish::~publish() {
    delete reader;
    delete sender;
    delete[] zero.data;
    delete[] output.data;
    delete[] pending;
    delete[] encodeBlockBuffer;
}

bool publish::isPcm() const { return isPcmCodec(cfg.codec); }
bool publish::isCoded() const { return cfg.codec != PUBLISH_CODEC_RAW; }

// True means refuse. Raw samples skip the rate checks because they leave at the source rate,
// without a send path.
bool publish::refuseOutput() const {
    if (cfg.kind == PUBLISH_KIND_PARSE_ONLY) return false;
    if (cfg.kind == PUBLISH_KIND_MPEG_BWF) return cfg.outputRate != BWF_MPEG_RATE;
    if (cfg.codec == PUBLISH_CODEC_RAW) return false;
    // Only codecs with a container of their own, or PCM under a WAVE header.
    const bool known = cfg.codec == PUBLISH_CODEC_PCM_BY_FILE || isPcmCodec(cfg.codec) || isMp2Codec(cfg.codec) ||
                       isAdtsCodec(cfg.codec);
    if (!known || cfg.outputRate < MIN_OUTPUT_RATE || cfg.outputRate > MAX_OUTPUT_RATE) return true;
    return isMp2Codec(cfg.codec) && !isMp2Rate(cfg.outputRate);
}

// From the last file down to the first one to render, with one reader.
void publish::parseSources() {
    parsed.assign(static_cast<size_t>(cfg.fileCount), false);
    int found = 0;
    for (int f = lastFile; f >= firstFile; --f) {
        FileToPublish& r = cfg.files[f];
        reader->parseheader(r.path);
        if (reader->status != 0) {
            // Keeps the first failure met, which in this direction is that of the highest-numbered
            // failing file.
            if (cfg.status == 0) cfg.status = reader->status;
            continue;
        }
        parsed[static_cast<size_t>(f)] = true;
        r.totalFrames = reader->totalFrames;
        r.sampleRate = reader->sampleRate;
        r.channels = reader->channels;
        if (reader->channels > found) found = reader->channels;
        // Lists the record already carries take precedence over those in the file. The old pointer
        // is deleted even at count 0, so it must be null or come from new[]. The job's destructor
        // does not free these arrays.
        if (r.levelCount == 0) {
            delete[] r.levels;
            r.levels = copyArray(reader->levels.data(), reader->levels.size());
            r.levelCount = static_cast<int32_t>(reader->levels.size());
        }
        if (r.partCount == 0) {
            delete[] r.parts;
            r.parts = copyArray(reader->parts.data(), reader->parts.size());
            r.partCount = static_cast<int32_t>(reader->parts.size());
        }
    }
    // Without a requested channel count, the widest file that parsed decides.
    channels = cfg.channels > 0 ? cfg.channels : found;
}

// At least 1, so a file without parts counts as one segment. A start position also reduces the
// first file to one segment, whatever its part list holds.
int publish::segmentCount(int file) const {
    const FileToPublish& r = cfg.files[file];
    if (file == firstFile && cfg.startMs >= 0) return 1;
    return r.parts && r.partCount > 0 ? r.partCount : 1;
}

// The frames of one part of a file, kept within the file. A part whose end
// equals its start is one frame long; with a start position the first file
// plays from there to the end of the first part that reaches it.
publish::Segment publish::segment(int file, int part) const {
    const FileToPublish& r = cfg.files[file];
    const int64_t total = r.totalFrames;
    const bool hasParts = r.parts && r.partCount > 0;
    if (file == firstFile && cfg.startMs >= 0) {
        // For example, 1500 ms at 44100 Hz gives frame 66150.
        const int64_t start = static_cast<int64_t>(cfg.startMs) * r.sampleRate / MS_PER_SECOND;
        for (int p = 0; hasParts && p < r.partCount; ++p) {
            int64_t end = r.parts[p].end == r.parts[p].start ? r.parts[p].start + 1 : r.parts[p].end;
            if (end < start) continue;
            if (end > total) end = total;
            return {start, atLeastZero(end - start)};
        }
        // No part reaches the start position, so play runs to the end of the file; a start beyond
        // that end gives length 0.
        return {start, atLeastZero(total - start)};
    }
    if (!hasParts) return {0, total};
    int64_t start = r.parts[part].start;
    int64_t end = r.parts[part].end == start ? start + 1 : r.parts[part].end;
    // In a file of 1000 frames, a part from -100 to 500 becomes 500 frames from 0, one from 800 to
    // 1200 becomes 200 frames from 800, and one from 1200 to 1300 becomes empty.
    if (end <= 0) return {0, 0};
    if (start < 0) start = 0;
    if (end > total) end = total;
    return {start, atLeastZero(end - start)};
}

// What the render plays: the files in order up to the first one that
// failed to parse, where the render ends.
int64_t publish::countRendered() const {
    int64_t total = 0;
    for (int f = firstFile; f <= lastFile && parsed[static_cast<size_t>(f)]; ++f)
        for (int p = 0; p < segmentCount(f); ++p) total += segment(f, p).length;
    // The total is handed out in the 32-bit totalSamples of the setup, so it stops at that type's
    // limit.
    return total > INT32_MAX ? INT32_MAX : total;
}

void publish::setUpOutput() {
    limiter.Init(cfg.gainDb);
    // Fades are measured in source frames, because process applies them before the send path
    // changes the rate.
    fadeIn.Init(cfg.fadeIn, cfg.sourceRate);
    fadeOut.Init(cfg.fadeOut, cfg.sourceRate);
    const int lead = isMp2Codec(cfg.codec) ? MP2_FADE_LEAD : cfg.codec == CODEC_AAC_HE ? AAC_HE_FADE_LEAD : 0;
    // With 441000 frames, a fade-out of 44100 and Layer II, the fade starts at 441000 - 44100 -
    // 1152 = 395748 and has run its length 1152 frames before the end.
    fadeOutStart = totalSamples - fadeOut.length - lead;

    if (channels < 1) channels = 1;
    if (channels > WAVE_MAX_CHANNELS) channels = WAVE_MAX_CHANNELS;
    if ((isMp2Codec(cfg.codec) || isAdtsCodec(cfg.codec)) && channels > CODED_MAX_CHANNELS)
        channels = CODED_MAX_CHANNELS;
    cfg.channels = channels;

    // The reader holds the first file to render, parsed last.
    if (cfg.codec == PUBLISH_CODEC_PCM_BY_FILE) cfg.codec = reader->bitsPerSample == BITS_24 ? CODEC_L24 : CODEC_L16;
    bytesPerSample = (cfg.codec == CODEC_L24 || cfg.codec == CODEC_L24_SURR) ? BYTES_24 : BYTES_16;
    // 441000 frames from 44100 to 48000 Hz become 480000, which in 16-bit stereo is 1920000 bytes.
    // The division rounds down.
    const int64_t outputFrames = cfg.sourceRate > 0 ? totalSamples * cfg.outputRate / cfg.sourceRate : 0;
    const int64_t dataBytes = outputFrames * channels * bytesPerSample;
    pcmDataBytes = dataBytes > UINT32_MAX - 1024 ? UINT32_MAX - 1024 : static_cast<uint32_t>(dataBytes);
    // RIFF chunks are padded to an even length, so 9 data bytes mean 10 to deliver. This bound
    // makes deliver cut a surplus and finishRender fill a shortage; codecs without a bound keep
    // -1.
    if (isPcm()) bytesLeft = pcmDataBytes + (pcmDataBytes & 1u);

    zero.data = new int32_t[static_cast<size_t>(WAVE_BLOCK_FRAMES) * channels]();
    zero.channels = channels;
    zero.frames = WAVE_BLOCK_FRAMES;
    zero.ready = 1;

    // Only whole runs of 256 frames count: 1000 frames give 3 runs per channel, or 6 level bytes
    // in stereo. Below 256 frames levelChunk stays empty, which the other methods take as no level
    // overview.
    levelsPerChannel = totalSamples / LEVEL_RUN_FRAMES;
    if (totalSamples >= LEVEL_RUN_FRAMES) {
        const size_t levelBytes = static_cast<size_t>(levelsPerChannel * channels);
        levelChunk.assign(LEVEL_CHUNK_HEADER_BYTES + levelBytes + LEVEL_SPARE_BYTES, 0);
        // Runs that process never measures keep this preset.
        std::memset(levelChunk.data() + LEVEL_CHUNK_HEADER_BYTES, LEVEL_PRESET, levelBytes);
    }
}

void publish::setUpSendPath() {
    senderRecord = initlive{};
    senderRecord.channels = channels;
    senderRecord.inputDeviceChannels = channels;
    senderRecord.outputDeviceChannels = channels;
    senderRecord.networkRate = cfg.outputRate;
    // The job feeds source-rate frames and asks for the output rate on the network side, so rate
    // conversion happens inside the send path.
    senderRecord.inputRate = cfg.sourceRate;
    senderRecord.outputRate = cfg.sourceRate;
    senderRecord.protocol = PROTOCOL_NONE;
    senderRecord.codec = cfg.codec;
    senderRecord.bitrate = cfg.bitrate;
    // The record keeps a pointer to this text, so the buffer is a member rather than a local.
    senderRecord.codecConfigText = senderConfig;
    sender = new livemic();
    sender->Init(&senderRecord);
    // Init fills in the block size, so it is read only afterwards. With a size of 0 appendFrames
    // would take no frames and loop forever.
    blockFrames = senderRecord.blockFrames > 0 ? senderRecord.blockFrames : 1;
    const int64_t blockSamples = static_cast<int64_t>(blockFrames) * channels;
    pending = new int32_t[static_cast<size_t>(blockSamples + LEVEL_RUN_FRAMES)]();
    const int64_t encodeRoom = SEND_BLOCK_SAMPLES;
    // encodeBlock hands over samples and gets the encoded bytes back in this same buffer, so it
    // must hold the larger of the two.
    encodeBlockBuffer = new int32_t[static_cast<size_t>(blockSamples > encodeRoom ? blockSamples : encodeRoom)]();
    // Rounds the rate ratio up: 44100 to 48000 gives 2, 48000 to 16000 gives 1. The capacity
    // covers one reader block plus a waiting encoder block at four bytes per sample. deliverTail
    // keeps the two extra send blocks free as headroom, and encodeBlock drops output that would
    // exceed the capacity.
    const int64_t ratio = (cfg.outputRate + cfg.sourceRate - 1) / cfg.sourceRate;
    outputCapacity = (WAVE_BLOCK_FRAMES + blockFrames) * ratio * channels * static_cast<int64_t>(sizeof(int32_t)) +
                     2 * SEND_BLOCK_BYTES;
    output.data = new int32_t[static_cast<size_t>(outputCapacity / static_cast<int64_t>(sizeof(int32_t)))]();
    output.channels = channels;
}

void publish::setUpBroadcastWave() {
    cfg.bitrate = Mp2ListedBitrate(BWF_MPEG_RATE, cfg.bitrate);
    BroadcastWaveSetup s{};
    s.description = cfg.description;
    s.originator = cfg.originator;
    s.countryCode = cfg.countryCode;
    s.organisationCode = cfg.organisationCode;
    std::memcpy(s.serialNumber, cfg.serialNumber, BWF_SERIAL_CHARS);
    s.hour = cfg.hour;
    s.minute = cfg.minute;
    s.second = cfg.second;
    s.year = cfg.year;
    s.month = cfg.month;
    s.day = cfg.day;
    s.channels = channels;
    s.bitrate = cfg.bitrate;
    s.sourceRate = cfg.sourceRate;
    s.outputRate = cfg.outputRate;
    const int64_t frames = totalSamples * cfg.outputRate / (static_cast<int64_t>(cfg.sourceRate) * BWF_SAMPLES_PER_FRAME) +
                           (totalSamples % BWF_SAMPLES_PER_FRAME != 0 ? 1 : 0);
    s.frames = static_cast<uint32_t>(frames);
    s.clockCount = static_cast<uint16_t>(std::clock());
    bwfHeader = BuildBroadcastWaveHeader(s);
    // Bytes per frame follow from the bit rate: 256000 gives 256000 x 3 / 1000 = 768, so 100
    // frames take 76800 bytes.
    mpegDataBytes = s.frames * (static_cast<uint32_t>(cfg.bitrate) * 3 / 1000);
    // The header names this length in advance, so the render is held to it by the same cut and
    // filler as PCM.
    bytesLeft = mpegDataBytes;
}

// Also runs for refused or empty jobs, hence the floor of one channel. Only these three fields go
// back; a codec or bit rate settled here stays in cfg.
void publish::writeBack() {
    cfg.totalSamples = static_cast<int32_t>(totalSamples);
    if (channels < 1) channels = 1;
    cfg.channels = channels;
    caller->totalSamples = cfg.totalSamples;
    caller->channels = channels;
    caller->status = cfg.status;
}

const uint8_t* publish::GetHeader(int* length, char* extension, bool withLevels) {
    const char* ext = "";
    // Tested first because this kind also carries the Layer II codec, which would otherwise give
    // ".mp2".
    if (cfg.kind == PUBLISH_KIND_MPEG_BWF)
        ext = ".bwf";
    else if (isAdtsCodec(cfg.codec))
        ext = ".aac";
    else if (isMp2Codec(cfg.codec))
        ext = ".mp2";
    else if (cfg.codec != PUBLISH_CODEC_RAW)
        ext = ".wav";
    if (extension && cfg.kind != PUBLISH_KIND_PARSE_ONLY) std::snprintf(extension, PUBLISH_EXTENSION_CHARS, "%s", ext);
    if (length) *length = 0;
    if (totalSamples == 0 || cfg.kind == PUBLISH_KIND_PARSE_ONLY) return nullptr;
    if (cfg.kind == PUBLISH_KIND_MPEG_BWF) {
        if (length) *length = static_cast<int>(bwfHeader.size());
        return bwfHeader.data();
    }
    // ADTS, plain Layer II and raw output have an extension at most, with no header.
    if (!isPcm()) return nullptr;
    // Counts what follows the PCM data: its pad byte and, on request, the level chunk. Mono with 3
    // level bytes adds the chunk header plus 4. GetLastChunks returns that same length, so a
    // caller that asks for levels here must append its chunk.
    uint32_t extra = pcmDataBytes & 1u;
    if (withLevels && !levelChunk.empty()) {
        const uint32_t levelBytes = static_cast<uint32_t>(levelsPerChannel * channels);
        extra += LEVEL_CHUNK_HEADER_BYTES + levelBytes + (levelBytes & 1u);
    }
    BuildPcmWaveHeader(pcmHeader, channels, cfg.outputRate, bytesPerSample, pcmDataBytes, extra);
    if (length) *length = PCM_WAVE_HEADER_BYTES;
    return pcmHeader;
}

const uint8_t* publish::GetHeaderForFiles(int* length, char* extension, bool withLevels) {
    if (totalSamples == 0 || cfg.kind == PUBLISH_KIND_PARSE_ONLY || !openCurrent()) {
        if (length) *length = 0;
        return nullptr;
    }
    return GetHeader(length, extension, withLevels);
}

WavBuf* publish::GetZeroData() { return zero.data ? &zero : nullptr; }

// Returns the job's own record, refreshed on each call, so an earlier pointer shows new values
// only after another call.
initpublish* publish::GetStatus() {
    cfg.samplesDone = static_cast<int32_t>(samplesDone > INT32_MAX ? INT32_MAX : samplesDone);
    cfg.fileIndex = fileIndex;
    cfg.partSamplesRead = static_cast<int32_t>(partRead);
    cfg.partLength = static_cast<int32_t>(current.length > INT32_MAX ? INT32_MAX : current.length);
    cfg.partIndex = partIndex;
    cfg.partSamplesRead2 = cfg.partSamplesRead;
    return &cfg;
}

// Meant for after the last block, since process fills the level bytes while rendering. The chunk
// header is written in front of them only now.
const uint8_t* publish::GetLastChunks(int* length) {
    if (levelChunk.empty()) return nullptr;
    const int64_t levelBytes = levelsPerChannel * channels;
    BuildLevelChunkHeader(levelChunk.data(), channels, static_cast<uint32_t>(levelsPerChannel));
    levelChunk[static_cast<size_t>(LEVEL_CHUNK_HEADER_BYTES + levelBytes)] = 0;  // pad byte of an odd chunk
    if (length) *length = static_cast<int>(LEVEL_CHUNK_HEADER_BYTES + levelBytes + (levelBytes & 1));
    return levelChunk.data();
}

// Entry i is compared with record i of this job, so both lists need the same order. The job's
// records hold the file's own parts only if they came in with a part count of 0.
int publish::WriteNewParts(FileToPublish* files, int count) {
    reader->StopFile();
    opened = false;
    int result = 0;
    for (int i = 0; files && i < count && i < cfg.fileCount; ++i) {
        const FileToPublish& read = cfg.files[i];
        // A null list counts as empty on both sides, whatever its count says.
        const int wanted = files[i].parts ? files[i].partCount : 0;
        if (SamePartLists(files[i].parts, wanted, read.parts, read.parts ? read.partCount : 0)) continue;
        // A failure is remembered, but the remaining files are still written.
        if (reader->WriteNewParts(&files[i]) != 0) result = -1;
    }
    return result;
}
