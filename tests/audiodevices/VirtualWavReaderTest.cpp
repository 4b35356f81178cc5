// The WAVE reader that streams a file block by block gives exactly the
// samples the whole-file parser gives, whatever the block size, starts
// again on rewind and refuses what the parser refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "VirtualWavFiles.h"
#include "WavBytes.h"

using wavtest::le;
using wavtest::wavHeader;

namespace {

std::string counting(size_t bytes) {
    std::string s;
    for (size_t i = 0; i < bytes; ++i) s.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    return s;
}

// Every frame of the file, read `block` frames at a time.
std::vector<int32_t> readAll(VirtualWavReader& r, int block) {
    std::vector<int32_t> all;
    std::vector<int32_t> buffer(static_cast<size_t>(block) * r.channels());
    for (int n; (n = r.read(buffer.data(), block)) > 0;)
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(n) * r.channels());
    return all;
}

class VirtualWavReaderTest : public ::testing::Test {
protected:
    void SetUp() override { dir = vexatest::makeTempDir("vexa-wavreader"); }
    void TearDown() override { vexatest::runCommand("rm -rf '" + dir + "'"); }
    std::string file(const std::string& bytes) {
        const std::string path = dir + "/f" + std::to_string(++files) + ".wav";
        vexatest::writeFile(path, bytes);
        return path;
    }
    std::string dir;
    int files = 0;
};

}  // namespace

TEST_F(VirtualWavReaderTest, BlocksGiveWhatTheWholeFileParserGives) {
    float f[6] = {0.5f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 0.25f, -0.75f, 1.0f};
    const std::string cases[] = {
        wavHeader(1, 2, 16, 400) + counting(400),
        wavHeader(1, 3, 24, 900) + counting(900),
        wavHeader(1, 1, 32, 400) + counting(400),
        wavHeader(3, 2, 32, sizeof f) + std::string(reinterpret_cast<const char*>(f), sizeof f),
        // An odd-sized chunk before fmt, and chunks after the data.
        wavHeader(1, 2, 16, 40, "LIST" + le(3, 4) + "abc" + std::string(1, '\0')) + counting(40) + "LIST" + le(4, 4) +
            "abcd",
        // A data size beyond the file: what is there, in whole frames.
        wavHeader(1, 2, 16, 1000000) + counting(403),
    };
    for (const std::string& bytes : cases) {
        VirtualWavData whole;
        std::string error;
        ASSERT_TRUE(ParseWavBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), whole, error))
            << error;
        for (int block : {1, 3, 7, 64, 4096}) {
            SCOPED_TRACE(testing::Message() << "block " << block << ", channels " << whole.channels);
            VirtualWavReader r;
            ASSERT_TRUE(r.open(file(bytes), error)) << error;
            EXPECT_EQ(whole.channels, r.channels());
            EXPECT_EQ(whole.sampleRate, r.sampleRate());
            EXPECT_EQ(whole.frames(), r.frames());
            EXPECT_EQ(whole.samples, readAll(r, block));
            // Rewound, the same again.
            ASSERT_TRUE(r.rewind());
            EXPECT_EQ(whole.samples, readAll(r, block));
        }
    }
}

TEST_F(VirtualWavReaderTest, RefusesWhatTheParserRefuses) {
    const std::string cases[] = {
        "RIFF",
        wavHeader(1, 0, 16, 0),
        wavHeader(1, 100, 16, 0),
        wavHeader(1, 1, 12, 0),
        wavHeader(2, 1, 16, 0),
        "RIFF" + le(4, 4) + "WAVE" + "data" + le(0, 4),
        "RIFF" + le(4, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2),
        "RIFX" + le(4, 4) + "WAVE",
    };
    for (const std::string& bytes : cases) {
        VirtualWavData whole;
        std::string parserError;
        EXPECT_FALSE(ParseWavBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), whole, parserError));
        VirtualWavReader r;
        std::string error;
        EXPECT_FALSE(r.open(file(bytes), error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(r.isOpen());
    }
    VirtualWavReader r;
    std::string error;
    EXPECT_FALSE(r.open(dir + "/missing.wav", error));
    EXPECT_NE(std::string::npos, error.find("missing.wav"));
}

// A file that shrinks while it is read reports the failed read rather
// than handing out samples that are not there.
TEST_F(VirtualWavReaderTest, AFileCutWhileReadingIsAnError) {
    const std::string path = file(wavHeader(1, 2, 16, 400000) + counting(400000));
    VirtualWavReader r;
    std::string error;
    ASSERT_TRUE(r.open(path, error)) << error;
    std::vector<int32_t> buffer(2 * 50000);
    EXPECT_EQ(100, r.read(buffer.data(), 100));
    ASSERT_EQ(0, truncate(path.c_str(), 44 + 800));
    EXPECT_EQ(-1, r.read(buffer.data(), 50000));
}
