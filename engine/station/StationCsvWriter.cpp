#include "StationCsvWriter.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "CodecId.h"
#include "StationCsvColumns.h"
#include "StationCsvValues.h"
#include "StationProtocol.h"
#include "TraceL.h"

namespace {

constexpr uint8_t kQosAudioVideo = 0x40;
constexpr uint8_t kQosVoice = 0x80;
constexpr uint8_t kQosExpedited = 0x2e;
constexpr int kMaxWrittenFrames = 9;
constexpr int kHalfShift = 16;
constexpr uint32_t kLowHalf = 0xFFFF;
constexpr const char* kLineEnd = "\n\r";
constexpr int kNumberText = 32;
// Written for an encoder outside the catalogue; no codec has this name, so
// it reads back as CODEC_NONE.
constexpr const char* kNoCodecName = "none";

// Text appended to a bounded buffer; counts what it cannot hold.
class CsvSink {
public:
    CsvSink(char* out, size_t size, size_t start) : out_(out), size_(size), length_(start), start_(start) {}

    void text(const char* s, size_t n) {
        if (out_ != nullptr && !overflow_) {
            if (length_ + n < size_) memcpy(out_ + length_, s, n);
            else overflow_ = true;
        }
        length_ += n;
    }
    void text(const char* s) { text(s, strlen(s)); }
    void cell(const char* s) {
        text(s);
        text(",", 1);
    }
    void cellField(const char* field, size_t width) {
        text(field, strnlen(field, width));
        text(",", 1);
    }
    void quotedField(const char* field, size_t width) {
        text("\"", 1);
        text(field, strnlen(field, width));
        text("\",", 2);
    }
    void number(long long v) {
        char buf[kNumberText];
        snprintf(buf, sizeof buf, "%lld", v);
        cell(buf);
    }
    void numberOrEmpty(long long v) {
        if (v == 0) cell("");
        else number(v);
    }
    void flag(bool on) { cell(on ? "yes" : "no"); }
    void endLine() { text(kLineEnd); }

    bool overflowed() const { return overflow_ || length_ - start_ > size_t{INT_MAX}; }
    size_t appended() const { return length_ - start_; }
    void terminate() {
        if (out_ != nullptr && !overflow_) out_[length_] = '\0';
    }
    void restore() {
        if (out_ != nullptr) out_[start_] = '\0';
    }

private:
    char* out_;
    size_t size_;
    size_t length_;
    size_t start_;
    bool overflow_ = false;
};

#define QUOTED(field) sink.quotedField(s.field, sizeof s.field)
#define PLAIN(field) sink.cellField(s.field, sizeof s.field)

const char* compModeText(uint8_t mode) {
    switch (mode) {
        case 1: return "Mayah";
        case 2: return "Prodys";
        case 3: return "Comrex";
        default: return "";
    }
}

const char* compCodecText(uint8_t codec) {
    switch (codec) {
        case CODEC_MP2: return "MP2";
        case CODEC_AAC_OLD:
        case CODEC_AAC_LC: return "AAC-LC";
        case CODEC_AAC_HE: return "AAC-HE";
        default: return "";
    }
}

void writeQos(CsvSink& sink, uint8_t qos) {
    switch (qos) {
        case 0: sink.cell(""); return;
        case kQosExpedited: sink.cell("EF"); return;
        case kQosAudioVideo: sink.cell("Audio/Video"); return;
        case kQosVoice: sink.cell("Voice"); return;
        default: {
            char buf[kNumberText];
            snprintf(buf, sizeof buf, "0x%x", unsigned{qos});
            sink.cell(buf);
        }
    }
}

void writeMode(CsvSink& sink, int8_t channels) {
    if (channels == 1) sink.cell("mono");
    else if (channels == 2) sink.cell("stereo");
    else sink.number(channels);
}

void writeVideoResolution(CsvSink& sink, const StationProfile& s) {
    if (s.videoWidth == 0 && s.videoHeight == 0) {
        sink.cell("");
        return;
    }
    char buf[2 * kNumberText];
    snprintf(buf, sizeof buf, "%dx%d", int{s.videoWidth}, int{s.videoHeight});
    sink.cell(buf);
}

const char* pushToTalkText(int32_t mode) {
    if (mode == 2) return "micmute";
    if (mode == 1) return "yes";
    return "no";
}

void writeCell(CsvSink& sink, const StationProfile& s, int column) {
    const char* encoderName = CodecShortName(s.encoder);
    const char* reqName = CodecShortName(s.reqCodec);
    switch (column) {
        case COLUMN_PROFILE: QUOTED(name); break;
        case COLUMN_SERVER: PLAIN(server); break;
        case COLUMN_USER: PLAIN(user); break;
        case COLUMN_PASSWORD: PLAIN(password); break;
        case COLUMN_MOUNT: PLAIN(mount); break;
        case COLUMN_DESCRIPTION: QUOTED(description); break;
        case COLUMN_PROTOCOL: sink.cell(StationProtocolKeyword(s.protocol)); break;
        case COLUMN_ENCODER: sink.cell(encoderName ? encoderName : kNoCodecName); break;
        case COLUMN_MODE: writeMode(sink, s.channels); break;
        case COLUMN_BITRATE: sink.number(s.bitrate); break;
        case COLUMN_GLOBAL_RTP: sink.flag(s.globalRtp == 1); break;
        case COLUMN_SEND_PASSWORD: sink.flag(s.sendPassword == 1); break;
        case COLUMN_FILTER_ON_PASSWORD: sink.flag(s.filterOnPassword == 1); break;
        case COLUMN_EXTRA_JITTER: sink.number(s.jitterBuffer & kLowHalf); break;
        case COLUMN_COMP_MODE: sink.cell(compModeText(s.compMode)); break;
        case COLUMN_COMP_CODEC: sink.cell(compCodecText(s.compCodec)); break;
        case COLUMN_COMP_BITRATE: sink.numberOrEmpty(s.compBitrate); break;
        case COLUMN_QOS: writeQos(sink, s.qos); break;
        case COLUMN_SAMPLE_RATE: sink.numberOrEmpty(s.sampleRate); break;
        case COLUMN_STREAM_TITLE: QUOTED(streamTitle); break;
        case COLUMN_REQ_CODEC: sink.cell(reqName ? reqName : ""); break;
        case COLUMN_REQ_BITRATE: sink.numberOrEmpty(s.reqBitrate); break;
        case COLUMN_REQ_CHANNELS: sink.cell(s.reqChannels == 2 ? "stereo" : "mono"); break;
        case COLUMN_REQ_SAMPLE_RATE: sink.numberOrEmpty(s.reqSampleRate); break;
        case COLUMN_STUN_SERVER: PLAIN(stunServer); break;
        case COLUMN_ANSWER_MODE:
            sink.cell(s.answerMode == STATION_ANSWER_SYMMETRIC ? "symmetric" : "force format");
            break;
        case COLUMN_FRAMES:
            if (s.frames >= 1 && s.frames <= kMaxWrittenFrames) sink.number(s.frames);
            else sink.cell("");
            break;
        case COLUMN_FOLDER: QUOTED(folder); break;
        case COLUMN_LOCKED: sink.flag(s.locked != 0); break;
        case COLUMN_DYNAMIC_JITTER: sink.number(static_cast<int16_t>(s.jitterBuffer >> kHalfShift)); break;
        case COLUMN_VIDEO_RESOLUTION: writeVideoResolution(sink, s); break;
        case COLUMN_VIDEO_BITRATE: sink.numberOrEmpty(s.videoBitrate); break;
        case COLUMN_PTIME: sink.numberOrEmpty(s.ptime); break;
        case COLUMN_SECURE_SEED: QUOTED(secureSeed); break;
        case COLUMN_VIDEO_FF_INTERVAL: sink.numberOrEmpty(s.videoFFInterval); break;
        case COLUMN_VIDEO_FRAMERATE: sink.numberOrEmpty(s.videoFramerate); break;
        case COLUMN_PUSH_TO_TALK: sink.cell(pushToTalkText(s.pushToTalk)); break;
        case COLUMN_AUTO_RECORD: sink.flag(s.autoRecord == 1); break;
        case COLUMN_OPUS_CBR: sink.flag(s.opusCbr != 0); break;
        case COLUMN_UNUSED: sink.cell("no"); break;
        case COLUMN_CLEAR_MODE: sink.flag(s.clearMode == 1); break;
        case COLUMN_REDIAL: sink.flag(s.redial == 1); break;
        case COLUMN_HIDDEN: sink.flag(s.hidden == 1); break;
        case COLUMN_DIALPAD: sink.flag(s.dialpad == 1); break;
        case COLUMN_STREAM_ICON: QUOTED(streamIcon); break;
        case COLUMN_REC_NAME: QUOTED(recName); break;
        case COLUMN_START_TIME: QUOTED(startTime); break;
        case COLUMN_DURATION: QUOTED(duration); break;
        case COLUMN_HOSTCODE: QUOTED(hostcode); break;
        case COLUMN_EVENTCODE: QUOTED(eventcode); break;
        case COLUMN_WEBCODE: QUOTED(webcode); break;
        default: sink.cell(""); break;  // Flow, Studiocode
    }
}

#undef QUOTED
#undef PLAIN

}  // namespace

int WriteStationsToCSV(int columnSet, StationProfile* const* stations, int count, char* out,
                       size_t outSize) {
    if (count < 0 || (count > 0 && stations == nullptr)) return kStationCsvTooLong;
    size_t start = 0;
    if (out != nullptr) {
        start = strnlen(out, outSize);
        if (start >= outSize) return kStationCsvTooLong;  // no terminated text to append to
    }
    CsvSink sink(out, outSize, start);
    int columns = 0;
    const int* list = StationColumnList(columnSet, &columns);
    for (int i = 0; i < columns; ++i) sink.cell(StationColumnName(list[i]));
    sink.endLine();
    for (int n = 0; n < count; ++n) {
        if (stations[n] == nullptr) continue;
        for (int i = 0; i < columns; ++i) writeCell(sink, *stations[n], list[i]);
        sink.endLine();
        // The line holds credentials: only the station's number is traced.
        TraceL(TRACE_DEBUG, "add station %d", n);
    }
    if (sink.overflowed()) {
        sink.restore();
        return kStationCsvTooLong;
    }
    sink.terminate();
    return static_cast<int>(sink.appended());
}
