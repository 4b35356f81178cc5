#include "RenderedFormats.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "WaveChunkList.h"

namespace {

enum : int {
    FMT_PCM_SIZE = 16,
    BEXT_DESCRIPTION = 0,      // offsets within the bext body
    BEXT_DESCRIPTION_BYTES = 256,
    BEXT_ORIGINATOR = 256,
    BEXT_ORIGINATOR_BYTES = 32,
    BEXT_REFERENCE = 288,
    BEXT_DATE = 320,
    BEXT_TIME = 330,
    BEXT_TIME_REFERENCE = 338,
    BEXT_VERSION = 346,
    BEXT_UMID = 348,
    BEXT_CODING_HISTORY = 602,
    BEXT_FIXED_BYTES = 604,    // bext body without the coding history's H bytes
    REF_COUNTRY = 0,
    REF_ORGANISATION = 2,
    REF_SERIAL = 5,
    REF_TIME = 17,
    UMID_BYTES = 64,
    MPEG_FMT_SIZE = 40,
    MPEG_CB_SIZE = 22,
    MPEG_LAYER_2 = 2,
    MPEG_MODE_STEREO = 1,
    MPEG_MODE_SINGLE = 8,
    MPEG_FLAG_MPEG1 = 0x0010,
    MPEG_TAG = 0x0050,
    MEXT_SIZE = 12,
    MEXT_SOUND_INFORMATION = 3,
    LEVEL_FORMAT_BYTE = 1,
    LEVEL_POINTS_PER_VALUE = 1,
    LEVEL_BLOCK_FRAMES = 256,
    MJD_OFFSET = 679004,
    SECONDS_PER_HOUR = 3600,
    SECONDS_PER_MINUTE = 60,
    FULL_YEAR = 2000,
};

constexpr uint8_t kUmidLabel[] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
constexpr uint8_t kUmidTwoChannels = 0x09;
constexpr uint8_t kUmidOtherChannels = 0x08;
constexpr uint8_t kUmidLength = 0x13;
constexpr uint8_t kUmidInstance = 0x33;
constexpr uint8_t kUmidMaterial[] = {0x01, 0x12, 0x34};
constexpr uint8_t kUmidFlags = 0x80;
constexpr int kMaxDescription = 254;
constexpr int kMaxOriginator = 30;
constexpr uint32_t kNoPeakPosition = 0xFFFFFFFFu;
constexpr const char* kCodingHistory = "A=PCM,F=%d,W=16,M=%s\r\nA=PCM,F=%d,W=16,M=%s,T=Vexa by Quorvan \r\n";

void putId(uint8_t* p, const char* id) { std::memcpy(p, id, 4); }

// A text of at most `limit` characters, an empty field for a longer one,
// the template text without one.
void putText(uint8_t* field, const char* text, int limit, const char* fallback) {
    const char* value = text ? (std::strlen(text) <= static_cast<size_t>(limit) ? text : "") : fallback;
    std::memcpy(field, value, std::strlen(value));
}

uint8_t bcd(int value) { return static_cast<uint8_t>(((value / 10) % 10) << 4 | (value % 10)); }

uint32_t timeReference(const BroadcastWaveSetup& s) {
    return static_cast<uint32_t>(s.hour * SECONDS_PER_HOUR + s.minute * SECONDS_PER_MINUTE + s.second) *
           static_cast<uint32_t>(BWF_MPEG_RATE);
}

void putUmid(uint8_t* u, const BroadcastWaveSetup& s) {
    std::memcpy(u, kUmidLabel, sizeof kUmidLabel);
    u[10] = s.channels == 2 ? kUmidTwoChannels : kUmidOtherChannels;
    u[11] = kUmidLength;
    u[12] = kUmidInstance;
    std::memcpy(u + 13, kUmidMaterial, sizeof kUmidMaterial);
    WavePut32(u + 16, timeReference(s));
    const int mjd = ModifiedJulianDate(s.year + FULL_YEAR, s.month, s.day);
    u[20] = bcd(mjd % 100);
    u[21] = bcd(mjd / 100 % 100);
    u[22] = bcd(mjd / 10000 % 100);
    u[23] = kUmidFlags;
    WavePut16(u + 24, s.clockCount);
    if (s.countryCode) std::memcpy(u + 52, s.countryCode, 2);
    if (s.organisationCode) {
        std::memcpy(u + 56, s.organisationCode, 3);
        std::memcpy(u + 60, s.organisationCode, 3);
    }
}

void putBext(uint8_t* b, const BroadcastWaveSetup& s, const char* history, int historyLength) {
    putText(b + BEXT_DESCRIPTION, s.description, kMaxDescription, "Description");
    putText(b + BEXT_ORIGINATOR, s.originator, kMaxOriginator, "Originator");
    uint8_t* ref = b + BEXT_REFERENCE;
    if (s.countryCode) std::memcpy(ref + REF_COUNTRY, s.countryCode, 2);
    if (s.organisationCode) std::memcpy(ref + REF_ORGANISATION, s.organisationCode, 3);
    std::memcpy(ref + REF_SERIAL, s.serialNumber, BWF_SERIAL_CHARS);
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", s.hour % 100, s.minute % 100, s.second % 100);
    std::memcpy(ref + REF_TIME, text, 6);
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", (s.year + FULL_YEAR) % 10000, s.month % 100, s.day % 100);
    std::memcpy(b + BEXT_DATE, text, 10);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", s.hour % 100, s.minute % 100, s.second % 100);
    std::memcpy(b + BEXT_TIME, text, 8);
    WavePut32(b + BEXT_TIME_REFERENCE, timeReference(s));
    WavePut16(b + BEXT_VERSION, 1);
    putUmid(b + BEXT_UMID, s);
    std::memcpy(b + BEXT_CODING_HISTORY, history, static_cast<size_t>(historyLength));
}

// fmt, fact, mext and the data chunk's header, from `p` on.
void putMpegChunks(uint8_t* p, const BroadcastWaveSetup& s, uint32_t dataBytes) {
    const uint32_t frameBytes = static_cast<uint32_t>(s.bitrate) * 3 / 1000;
    putId(p, "fmt ");
    WavePut32(p + 4, MPEG_FMT_SIZE);
    WavePut16(p + 8, MPEG_TAG);
    WavePut16(p + 10, static_cast<uint32_t>(s.channels));
    WavePut32(p + 12, BWF_MPEG_RATE);
    WavePut32(p + 16, static_cast<uint32_t>(s.bitrate) / 8);
    WavePut16(p + 20, frameBytes);
    WavePut16(p + 22, 0);
    WavePut16(p + 24, MPEG_CB_SIZE);
    WavePut16(p + 26, MPEG_LAYER_2);
    WavePut32(p + 28, static_cast<uint32_t>(s.bitrate));
    WavePut16(p + 32, s.channels == 2 ? MPEG_MODE_STEREO : MPEG_MODE_SINGLE);
    WavePut16(p + 38, MPEG_FLAG_MPEG1);
    p += 8 + MPEG_FMT_SIZE;
    putId(p, "fact");
    WavePut32(p + 4, 4);
    WavePut32(p + 8, s.frames * BWF_SAMPLES_PER_FRAME);
    p += 12;
    putId(p, "mext");
    WavePut32(p + 4, MEXT_SIZE);
    WavePut16(p + 8, MEXT_SOUND_INFORMATION);
    WavePut16(p + 10, frameBytes);
    p += 8 + MEXT_SIZE;
    putId(p, "data");
    WavePut32(p + 4, dataBytes);
}

}  // namespace

void BuildPcmWaveHeader(uint8_t* out, int channels, int rate, int bytesPerSample, uint32_t dataBytes,
                        uint32_t riffExtra) {
    const uint32_t align = static_cast<uint32_t>(channels * bytesPerSample);
    std::memset(out, 0, PCM_WAVE_HEADER_BYTES);
    putId(out, "RIFF");
    WavePut32(out + 4, dataBytes + 36 + riffExtra);
    putId(out + 8, "WAVE");
    putId(out + 12, "fmt ");
    WavePut32(out + 16, FMT_PCM_SIZE);
    WavePut16(out + 20, WAVE_TAG_PCM);
    WavePut16(out + 22, static_cast<uint32_t>(channels));
    WavePut32(out + 24, static_cast<uint32_t>(rate));
    WavePut32(out + 28, static_cast<uint32_t>(rate) * align);
    WavePut16(out + 32, align);
    WavePut16(out + 34, static_cast<uint32_t>(bytesPerSample * 8));
    putId(out + 36, "data");
    WavePut32(out + 40, dataBytes);
}

void BuildLevelChunkHeader(uint8_t* out, int channels, uint32_t levelsPerChannel) {
    std::memset(out, 0, LEVEL_CHUNK_HEADER_BYTES);
    putId(out, "levl");
    WavePut32(out + 4, levelsPerChannel * static_cast<uint32_t>(channels) + WAVE_LEVEL_INFO_BYTES);
    WavePut32(out + 12, LEVEL_FORMAT_BYTE);
    WavePut32(out + 16, LEVEL_POINTS_PER_VALUE);
    WavePut32(out + 20, LEVEL_BLOCK_FRAMES);
    WavePut32(out + 24, static_cast<uint32_t>(channels));
    WavePut32(out + 28, levelsPerChannel);
    WavePut32(out + 32, kNoPeakPosition);
    WavePut32(out + 36, LEVEL_CHUNK_HEADER_BYTES);
}

std::vector<uint8_t> BuildBroadcastWaveHeader(const BroadcastWaveSetup& s) {
    const char* mode = s.channels == 2 ? "stereo" : "mono";
    char history[160];
    const int length = std::snprintf(history, sizeof history, kCodingHistory, s.sourceRate, mode, s.outputRate, mode);
    const int h = length & ~1;
    const uint32_t frameBytes = static_cast<uint32_t>(s.bitrate) * 3 / 1000;
    const uint32_t dataBytes = s.frames * frameBytes;
    const int bextBytes = h + BEXT_FIXED_BYTES;
    std::vector<uint8_t> out(static_cast<size_t>(712 + h), 0);
    putId(out.data(), "RIFF");
    WavePut32(out.data() + 4, dataBytes + static_cast<uint32_t>(h) + 704);
    putId(out.data() + 8, "WAVE");
    putId(out.data() + 12, "bext");
    WavePut32(out.data() + 16, static_cast<uint32_t>(bextBytes));
    putBext(out.data() + 20, s, history, length);
    putMpegChunks(out.data() + 20 + bextBytes, s, dataBytes);
    return out;
}

int ModifiedJulianDate(int year, int month, int day) {
    int y = year;
    int m = month;
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    return static_cast<int>(std::floor(365.25 * y)) + y / 400 - y / 100 +
           static_cast<int>(std::floor((m + 1) * 30.6001)) + day - MJD_OFFSET;
}
