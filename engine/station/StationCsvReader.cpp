#include "StationCsvReader.h"

#include <cctype>
#include <cstring>
#include <new>

#include "CodecId.h"
#include "StationCsvColumns.h"
#include "StationCsvSplitter.h"
#include "StationCsvValues.h"
#include "StationProtocol.h"
#include "StationTable.h"
#include "TraceL.h"

namespace {

constexpr int kCopySlack = 10;
constexpr uint8_t kMaxFrames = 4;
constexpr uint32_t kDefaultJitter = 100;
constexpr uint32_t kLowHalf = 0xFFFF;
constexpr int kHalfShift = 16;
constexpr int32_t kDefaultBitrate = 64000;
constexpr uint8_t kQosAudioVideo = 0x40;
constexpr uint8_t kQosVoice = 0x80;
constexpr uint8_t kQosExpedited = 0x2e;
constexpr const char* kDefaultStreamTitle = "Vexa Beacon";

enum : uint8_t { COMP_NONE = 0, COMP_MAYAH = 1, COMP_PRODYS = 2, COMP_COMREX = 3 };
enum : uint8_t { COMP_CODEC_MP2 = 0, COMP_CODEC_AAC_LC = 2, COMP_CODEC_AAC_HE = 3 };
enum : int32_t { TALK_OFF = 0, TALK_PUSH = 1, TALK_MIC_MUTE = 2 };

// Video bitrate steps in kbit/s: a number from `from` on gives `kbps`.
struct VideoStep {
    int32_t from;
    int32_t kbps;
};
const VideoStep kVideoSteps[] = {{3000, 4000}, {1500, 2000}, {768, 1000}, {384, 512}};
constexpr int32_t kVideoLowest = 256;

// One cell of a station line. A cell that does not fit the working copy
// reads as an empty value and leaves text fields empty.
struct Cell {
    const char* text;
    int length;
    bool tooLong;
    bool empty() const { return length == 0; }
};

uint8_t yesFlag(const Cell& c) { return CellIs(c.text, "yes") ? 1 : 0; }

int32_t numberOr(const Cell& c, int32_t fallback) { return c.empty() ? fallback : CellNumber(c.text); }

int32_t bitrateOr(const Cell& c, int32_t fallback) { return c.empty() ? fallback : CellBitrate(c.text); }

#define TEXT(field) CopyCellText(s.field, sizeof s.field, c.text, c.length)

void readChannels(StationProfile& s, const Cell& c) {
    if (CellIs(c.text, "mono")) s.channels = 1;
    else if (CellIs(c.text, "stereo")) s.channels = 2;
    else {
        const int32_t n = CellNumber(c.text);
        s.channels = static_cast<int8_t>(n >= 1 && n <= kStationMaxChannels ? n : 1);
    }
}

void readCompMode(StationProfile& s, const Cell& c) {
    if (CellIs(c.text, "mayah")) s.compMode = COMP_MAYAH;
    else if (CellIs(c.text, "prodys")) s.compMode = COMP_PRODYS;
    else if (CellIs(c.text, "comrex")) s.compMode = COMP_COMREX;
    else s.compMode = COMP_NONE;
}

void readCompCodec(StationProfile& s, const Cell& c) {
    if (CellIs(c.text, "mp2")) s.compCodec = COMP_CODEC_MP2;
    else if (CellIs(c.text, "aac") || CellIs(c.text, "AAC-LC")) s.compCodec = COMP_CODEC_AAC_LC;
    else s.compCodec = COMP_CODEC_AAC_HE;
}

void readQos(StationProfile& s, const Cell& c) {
    if (CellIs(c.text, "Audio/Video")) s.qos = kQosAudioVideo;
    else if (CellIs(c.text, "Voice")) s.qos = kQosVoice;
    else if (CellIs(c.text, "EF")) s.qos = kQosExpedited;
    else if (c.text[0] == '0' && (c.text[1] == 'x' || c.text[1] == 'X')) {
        unsigned value = 0;  // only the low 8 bits are kept
        for (const char* p = c.text + 2; isxdigit(static_cast<unsigned char>(*p)); ++p) {
            const int ch = tolower(static_cast<unsigned char>(*p));
            const unsigned digit = isdigit(ch) ? unsigned(ch - '0') : unsigned(ch - 'a' + 10);
            value = ((value << 4) | digit) & 0xFFu;
        }
        s.qos = static_cast<uint8_t>(value);
    } else s.qos = 0;
}

void readFrames(StationProfile& s, const Cell& c) {
    const int32_t n = numberOr(c, 0);
    s.frames = static_cast<uint8_t>(n < 0 ? 0 : (n > kMaxFrames ? kMaxFrames : n));
}

void readVideoResolution(StationProfile& s, const Cell& c) {
    int32_t width = 0, height = 0;
    const char* p = nullptr;
    if (CellLeadingNumber(c.text, &width, &p) && (*p == 'x' || *p == 'X') &&
        CellLeadingNumber(p + 1, &height, nullptr)) {
        s.videoWidth = static_cast<int16_t>(width);
        s.videoHeight = static_cast<int16_t>(height);
    } else {
        s.videoWidth = 0;
        s.videoHeight = 0;
    }
}

void readVideoBitrate(StationProfile& s, const Cell& c) {
    const int32_t n = numberOr(c, 0);
    s.videoBitrate = kVideoLowest;
    for (const VideoStep& step : kVideoSteps) {
        if (n >= step.from) {
            s.videoBitrate = step.kbps;
            break;
        }
    }
}

void readPushToTalk(StationProfile& s, const Cell& c) {
    if (CellIs(c.text, "micmute")) s.pushToTalk = TALK_MIC_MUTE;
    else if (CellIs(c.text, "yes")) s.pushToTalk = TALK_PUSH;
    else s.pushToTalk = TALK_OFF;
}

void applyCell(StationProfile& s, int column, const Cell& c, int codecSet) {
    switch (column) {
        case COLUMN_PROFILE: TEXT(name); break;
        case COLUMN_SERVER: TEXT(server); break;
        case COLUMN_USER: TEXT(user); break;
        case COLUMN_PASSWORD: TEXT(password); break;
        case COLUMN_MOUNT: TEXT(mount); break;
        case COLUMN_DESCRIPTION:
            if (c.empty() && !c.tooLong) memcpy(s.description, s.name, sizeof s.description);
            else TEXT(description);
            break;
        case COLUMN_PROTOCOL: s.protocol = StationProtocolFromKeyword(c.text); break;
        case COLUMN_ENCODER: s.encoder = static_cast<int8_t>(CellCodec(c.text, codecSet)); break;
        case COLUMN_MODE: readChannels(s, c); break;
        case COLUMN_BITRATE: s.bitrate = bitrateOr(c, 0); break;
        case COLUMN_GLOBAL_RTP: s.globalRtp = CellIs(c.text, "no") ? 0 : 1; break;
        case COLUMN_SEND_PASSWORD: s.sendPassword = yesFlag(c); break;
        case COLUMN_FILTER_ON_PASSWORD: s.filterOnPassword = yesFlag(c); break;
        case COLUMN_EXTRA_JITTER: s.jitterBuffer = static_cast<uint32_t>(numberOr(c, kDefaultJitter)); break;
        case COLUMN_COMP_MODE: readCompMode(s, c); break;
        case COLUMN_COMP_CODEC: readCompCodec(s, c); break;
        case COLUMN_COMP_BITRATE: s.compBitrate = bitrateOr(c, kDefaultBitrate); break;
        case COLUMN_QOS: readQos(s, c); break;
        case COLUMN_SAMPLE_RATE: s.sampleRate = numberOr(c, kStationDefaultSampleRate); break;
        case COLUMN_STREAM_TITLE:
            if (c.empty() && !c.tooLong) CopyCellText(s.streamTitle, sizeof s.streamTitle, kDefaultStreamTitle,
                                        static_cast<int>(strlen(kDefaultStreamTitle)));
            else TEXT(streamTitle);
            break;
        case COLUMN_REQ_CODEC: s.reqCodec = static_cast<int8_t>(CellCodec(c.text, codecSet)); break;
        case COLUMN_REQ_BITRATE: s.reqBitrate = bitrateOr(c, kDefaultBitrate); break;
        case COLUMN_REQ_CHANNELS: s.reqChannels = CellIs(c.text, "stereo") ? 2 : 1; break;
        case COLUMN_REQ_SAMPLE_RATE: s.reqSampleRate = numberOr(c, kStationDefaultSampleRate); break;
        case COLUMN_STUN_SERVER: TEXT(stunServer); break;
        case COLUMN_ANSWER_MODE:
            s.answerMode = CellIs(c.text, "symmetric") ? STATION_ANSWER_SYMMETRIC : STATION_ANSWER_FORCE_FORMAT;
            break;
        case COLUMN_FRAMES: readFrames(s, c); break;
        case COLUMN_FOLDER: TEXT(folder); break;
        case COLUMN_LOCKED: s.locked = yesFlag(c); break;
        case COLUMN_DYNAMIC_JITTER:
            s.jitterBuffer &= kLowHalf;
            if (!c.empty()) s.jitterBuffer |= static_cast<uint32_t>(CellNumber(c.text)) << kHalfShift;
            break;
        case COLUMN_VIDEO_RESOLUTION: readVideoResolution(s, c); break;
        case COLUMN_VIDEO_BITRATE: readVideoBitrate(s, c); break;
        case COLUMN_PTIME: s.ptime = numberOr(c, 0); break;
        case COLUMN_SECURE_SEED: TEXT(secureSeed); break;
        case COLUMN_VIDEO_FF_INTERVAL: s.videoFFInterval = numberOr(c, 0); break;
        case COLUMN_VIDEO_FRAMERATE: s.videoFramerate = numberOr(c, 0); break;
        case COLUMN_PUSH_TO_TALK: readPushToTalk(s, c); break;
        case COLUMN_AUTO_RECORD: s.autoRecord = yesFlag(c); break;
        case COLUMN_OPUS_CBR: s.opusCbr = yesFlag(c); break;
        case COLUMN_CLEAR_MODE: s.clearMode = yesFlag(c); break;
        case COLUMN_REDIAL: s.redial = yesFlag(c); break;
        case COLUMN_HIDDEN: s.hidden = yesFlag(c); break;
        case COLUMN_DIALPAD: s.dialpad = yesFlag(c); break;
        case COLUMN_STREAM_ICON: TEXT(streamIcon); break;
        case COLUMN_REC_NAME: TEXT(recName); break;
        case COLUMN_START_TIME: TEXT(startTime); break;
        case COLUMN_DURATION: TEXT(duration); break;
        case COLUMN_EVENTCODE: TEXT(eventcode); break;
        case COLUMN_WEBCODE: TEXT(webcode); break;
        case COLUMN_HOSTCODE:
        case COLUMN_STUDIOCODE: TEXT(hostcode); break;
        default: break;  // Flow, unused and unknown columns
    }
}

#undef TEXT

void setDefaults(StationProfile& s, int locked) {
    s.jitterBuffer = kDefaultJitter;
    s.reqCodec = static_cast<int8_t>(CODEC_NONE);
    s.answerMode = STATION_ANSWER_SYMMETRIC;
    s.locked = locked;
    s.sampleRate = kStationDefaultSampleRate;
}

void finishStation(StationProfile& s) {
    if (s.protocol == PROTOCOL_MULTICAST_RECEIVER) s.encoder = CODEC_NO_ENCODING;
    if (s.globalRtp == 1) {
        s.sendPassword = 0;
        s.filterOnPassword = 0;
        s.jitterBuffer = kDefaultJitter;
        s.compMode = 0;
        s.compCodec = 0;
        s.compBitrate = 0;
    }
}

// Splits the next field of a line into the working copy; `more` tells
// whether a separator followed it.
Cell nextCell(const char* line, int length, int* position, char* work, bool* more) {
    const int n = SplitStationField(line, length, position, work, kStationFieldText, more);
    const bool tooLong = n >= kStationFieldText;
    return Cell{work, tooLong ? 0 : n, tooLong};
}

// Reads the header line into column ids; returns how many names are known.
int readHeader(const char* line, int length, int* columns) {
    char work[kStationFieldText];
    int known = 0;
    int position = 0;
    bool more = length > 0;
    for (int i = 0; i < kStationMaxColumns; ++i) columns[i] = COLUMN_NONE;
    for (int i = 0; i < kStationMaxColumns && more; ++i) {
        const Cell c = nextCell(line, length, &position, work, &more);
        columns[i] = c.empty() ? COLUMN_NONE : StationColumnFind(c.text);
        if (columns[i] != COLUMN_NONE) ++known;
    }
    return known;
}

void readStation(StationProfile& s, const char* line, int length, const int* columns, int codecSet) {
    char work[kStationFieldText];
    int position = 0;
    bool more = length > 0;
    for (int i = 0; i < kStationMaxColumns && more; ++i) {
        const Cell c = nextCell(line, length, &position, work, &more);
        if (columns[i] != COLUMN_NONE) applyCell(s, columns[i], c, codecSet);
    }
    finishStation(s);
}

}  // namespace

int GetServerList(char* text, int length, int codecSet, int locked) {
    if (text == nullptr || length < 0) return 0;
    text[length] = '\0';
    const int end = static_cast<int>(strnlen(text, static_cast<size_t>(length)));
    int position = 0;
    const char* line = nullptr;
    int lineLength = 0;
    if (!NextStationLine(text, end, &position, &line, &lineLength)) return 0;
    if (lineLength == 0 || lineLength > kStationLineMax) return 0;
    int columns[kStationMaxColumns];
    if (readHeader(line, lineLength, columns) < kStationMinKnownColumns) return 0;

    int count = 0;
    int lineNumber = 1;
    while (count < kStationTableSize && NextStationLine(text, end, &position, &line, &lineLength)) {
        ++lineNumber;
        if (lineLength == 0) break;
        if (lineLength > kStationLineMax) {
            TraceL(TRACE_DEBUG, "station line %d too long, skipped", lineNumber);
            continue;
        }
        // Station lines carry credentials: only their number is traced.
        TraceL(TRACE_DEBUG, "station line %d", lineNumber);
        StationProfile* s = TakeStationRecord(count);
        setDefaults(*s, locked);
        readStation(*s, line, lineLength, columns, codecSet);
        ++count;
    }
    return count;
}

StationProfile** ParseStationList(const char* text, int length, int* count, int codecSet, int locked) {
    StationProfile** table = ClearStationTable();
    int stations = 0;
    if (text != nullptr && length > 0) {
        const size_t size = static_cast<size_t>(length) + kCopySlack;
        char* copy = new (std::nothrow) char[size]();
        if (copy != nullptr) {
            memcpy(copy, text, static_cast<size_t>(length));
            stations = GetServerList(copy, length, codecSet, locked);
            delete[] copy;
        }
    }
    if (count != nullptr) *count = stations;
    return table;
}
