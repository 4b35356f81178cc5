// Header bytes of rendered files against the values of the formats.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderedFormats.h"
#include "WaveFiles.h"

using vexatest::Le16;
using vexatest::Le32;

namespace {

BroadcastWaveSetup setup(int channels, int bitrate, int rate) {
    BroadcastWaveSetup s{};
    std::memcpy(s.serialNumber, "ABCDEFGHIJKL", 12);
    s.hour = 14;
    s.minute = 5;
    s.second = 9;
    s.year = 26;
    s.month = 3;
    s.day = 1;
    s.channels = channels;
    s.bitrate = bitrate;
    s.sourceRate = rate;
    s.outputRate = 48000;
    s.frames = 10;
    s.countryCode = "CH";
    s.organisationCode = "VXA";
    return s;
}

}  // namespace

TEST(RenderedFormats, BroadcastWaveHeader) {
    for (int rate : {48000, 44100, 8000}) {
        SCOPED_TRACE(rate);
        const std::vector<uint8_t> h = BuildBroadcastWaveHeader(setup(2, 128000, rate));
        const uint32_t bext = Le32(h, 16);
        EXPECT_EQ(0u, bext % 2);
        const size_t H = bext - 604;
        ASSERT_EQ(712 + H, h.size());
        // The coding history and its zeros fill H + 2 bytes.
        const char* history = reinterpret_cast<const char*>(h.data() + 622);
        const size_t L = strnlen(history, H + 2);
        EXPECT_EQ(L % 2 ? L + 1 : L + 2, H + 2);
        EXPECT_EQ(h.size() - 8 + 10 * 384, Le32(h, 4));

        const size_t fmt = 624 + H;
        EXPECT_EQ(0, std::memcmp(h.data() + fmt, "fmt ", 4));
        EXPECT_EQ(0x50u, Le16(h, fmt + 8));
        EXPECT_EQ(16000u, Le32(h, fmt + 16));  // nAvgBytesPerSec
        EXPECT_EQ(384u, Le16(h, fmt + 20));    // nBlockAlign
        EXPECT_EQ(1u, Le16(h, fmt + 32));      // fwHeadMode stereo
        EXPECT_EQ(0x10u, Le16(h, fmt + 38));
        EXPECT_EQ(11520u, Le32(h, fmt + 56));  // fact: frames x 1152
        EXPECT_EQ(384u, Le16(h, fmt + 70));    // mext wFrameSize
        EXPECT_EQ(0, std::memcmp(h.data() + 704 + H, "data", 4));
        EXPECT_EQ(3840u, Le32(h, 708 + H));
    }
    const std::vector<uint8_t> h = BuildBroadcastWaveHeader(setup(1, 128000, 48000));
    EXPECT_EQ(8u, Le16(h, 624 + (Le32(h, 16) - 604) + 32));

    // Time reference, reference and dates.
    EXPECT_EQ(2434032000u, Le32(h, 358));
    EXPECT_EQ(0, std::memcmp(h.data() + 308, "CHVXAABCDEFGHIJKL140509", 23));
    EXPECT_EQ(0, std::memcmp(h.data() + 340, "2026-03-0114:05:09", 18));
    EXPECT_EQ(1u, Le16(h, 366));
    const uint8_t* umid = h.data() + 368;
    EXPECT_EQ(0x08, umid[10]);
    EXPECT_EQ(2434032000u, Le32(h, 368 + 16));
    EXPECT_EQ(0x00, umid[20]);
    EXPECT_EQ(0x11, umid[21]);
    EXPECT_EQ(0x06, umid[22]);
    EXPECT_EQ(0, std::memcmp(umid + 52, "CH", 2));
    EXPECT_EQ(0, std::memcmp(umid + 56, "VXA\0VXA", 7));
    EXPECT_EQ(0, std::memcmp(h.data() + 20, "Description", 12));
    EXPECT_EQ(0, std::memcmp(h.data() + 276, "Originator", 11));

    BroadcastWaveSetup s = setup(2, 256000, 48000);
    const std::string longText(255, 'x');
    s.description = longText.c_str();
    s.originator = "Exactly thirty characters long";
    const std::vector<uint8_t> t = BuildBroadcastWaveHeader(s);
    EXPECT_EQ(0, t[20]);
    EXPECT_EQ(0, std::memcmp(t.data() + 276, s.originator, 30));
}

TEST(RenderedFormats, ModifiedJulianDate) {
    EXPECT_EQ(61100, ModifiedJulianDate(2026, 3, 1));
    EXPECT_EQ(51544, ModifiedJulianDate(2000, 1, 1));
    EXPECT_EQ(61099, ModifiedJulianDate(2026, 2, 28));
}

TEST(RenderedFormats, PcmAndLevelHeaders) {
    uint8_t h[PCM_WAVE_HEADER_BYTES];
    BuildPcmWaveHeader(h, 2, 48000, 3, 6000, 0);
    const std::vector<uint8_t> v(h, h + sizeof h);
    EXPECT_EQ(6036u, Le32(v, 4));
    EXPECT_EQ(1u, Le16(v, 20));
    EXPECT_EQ(288000u, Le32(v, 28));
    EXPECT_EQ(6u, Le16(v, 32));
    EXPECT_EQ(24u, Le16(v, 34));

    uint8_t l[LEVEL_CHUNK_HEADER_BYTES];
    BuildLevelChunkHeader(l, 2, 100);
    const std::vector<uint8_t> w(l, l + sizeof l);
    EXPECT_EQ(0, std::memcmp(l, "levl", 4));
    EXPECT_EQ(320u, Le32(w, 4));
    EXPECT_EQ(256u, Le32(w, 20));
    EXPECT_EQ(2u, Le32(w, 24));
    EXPECT_EQ(100u, Le32(w, 28));
    EXPECT_EQ(0xFFFFFFFFu, Le32(w, 32));
    EXPECT_EQ(128u, Le32(w, 36));
}
