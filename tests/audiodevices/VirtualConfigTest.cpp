// The virtual devices' configuration text, WAVE input parsing and MIDI
// packet lists.
#include <gtest/gtest.h>

#include <cstring>

#include "MidiPacketList.h"
#include "VirtualAudioConfig.h"
#include "VirtualWavFiles.h"
#include "WavBytes.h"

using wavtest::le;
using wavtest::wavHeader;

namespace {

TEST(VirtualConfig, ParsesEveryKey) {
    const std::string text =
        "# test devices\n"
        "stepped = yes\n"
        "[device]\n"
        "name = Studio Desk  \n"
        "input = 2,2\n"
        "output = 6\n"
        "input_names = Mic 1,Mic 2,,Line R\n"
        "output_names = L,R\n"
        "rates = 44100, 8000-96000\n"
        "rate = 44100\n"
        "frames = 32-2048\n"
        "frame = 128\n"
        "default = input,output\n"
        "source1 = tone 440 0.5\n"
        "source3 = wav /tmp/some file.wav 1\n"
        "source4 = silence\n"
        "capture = /tmp/out.wav   # kept\n"
        "capture_frames = 1000\n"
        "[device]\n"
        "name = Second\n"
        "output = 2\n";
    VirtualAudioConfig c;
    std::string error;
    ASSERT_TRUE(ParseVirtualAudioConfig(text, c, error)) << error;
    EXPECT_TRUE(c.stepped);
    ASSERT_EQ(c.devices.size(), 2u);
    const VirtualDeviceConfig& d = c.devices[0];
    EXPECT_EQ(d.name, "Studio Desk");
    EXPECT_EQ(d.inputBuffers, (std::vector<int>{2, 2}));
    EXPECT_EQ(d.channels(true), 4);
    EXPECT_EQ(d.channels(false), 6);
    EXPECT_EQ(d.inputChannelNames, (std::vector<std::string>{"Mic 1", "Mic 2", "", "Line R"}));
    ASSERT_EQ(d.rates.size(), 2u);
    EXPECT_EQ(d.rates[1].minimum, 8000);
    EXPECT_EQ(d.rates[1].maximum, 96000);
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.frameSizes.minimum, 32);
    EXPECT_EQ(d.frameSize, 128u);
    EXPECT_TRUE(d.defaultInput && d.defaultOutput);
    ASSERT_EQ(d.sources.size(), 4u);
    EXPECT_EQ(d.sources[0].kind, VirtualInputSource::Kind::Tone);
    EXPECT_EQ(d.sources[0].frequency, 440);
    EXPECT_EQ(d.sources[0].level, 0.5);
    EXPECT_EQ(d.sources[1].kind, VirtualInputSource::Kind::Silence);
    EXPECT_EQ(d.sources[2].kind, VirtualInputSource::Kind::Wav);
    EXPECT_EQ(d.sources[2].path, "/tmp/some file.wav");
    EXPECT_EQ(d.sources[2].fileChannel, 1);
    EXPECT_EQ(d.captureWav, "/tmp/out.wav");
    EXPECT_EQ(d.captureFrames, 1000);
    EXPECT_FALSE(c.devices[1].defaultInput);
}

TEST(VirtualConfig, RefusesBadText) {
    const char* cases[] = {
        "name = outside a device\n",
        "stepped = maybe\n",
        "[device]\nname = A\ninput = two\n",
        "[device]\nname = A\ninput = 0,2\n",
        "[device]\nname = A\ninput = 9999\n",
        "[device]\nname = A\nrates = 44100-\n",
        "[device]\nname = A\nrates = 48000-44100\n",
        "[device]\nname = A\nrate = 12\n",
        "[device]\nname = A\nframe = -1\n",
        "[device]\nname = A\nframes = 64-32\n",
        "[device]\nname = A\ndefault = sideways\n",
        "[device]\nname = A\nsource0 = tone 440\n",
        "[device]\nname = A\nsource1 = tone loud\n",
        "[device]\nname = A\nsource1 = tone 440 2\n",
        "[device]\nname = A\nsource1 = noise\n",
        "[device]\nname = A\ncolour = blue\n",
        "[device]\ninput = 2\n",
        "[device]\nname = A\njust words\n",
    };
    for (const char* text : cases) {
        VirtualAudioConfig c;
        std::string error;
        EXPECT_FALSE(ParseVirtualAudioConfig(text, c, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
    VirtualAudioConfig c;
    std::string error;
    EXPECT_FALSE(ParseVirtualAudioConfig("[device]\nname = " + std::string(5000, 'a') + "\n", c, error));
}

TEST(VirtualConfig, DefaultIsOneStereoDeviceForBothDirections) {
    VirtualAudioConfig c = DefaultVirtualAudioConfig();
    ASSERT_EQ(c.devices.size(), 1u);
    std::string error;
    EXPECT_TRUE(CheckVirtualDeviceConfig(c.devices[0], error)) << error;
    EXPECT_EQ(c.devices[0].channels(true), 2);
    EXPECT_EQ(c.devices[0].channels(false), 2);
    EXPECT_TRUE(c.devices[0].defaultInput && c.devices[0].defaultOutput);
}

bool parse(const std::string& bytes, VirtualWavData& out, std::string& error) {
    return ParseWavBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, error);
}

TEST(VirtualWav, WidensEveryFormatToTheTopBits) {
    VirtualWavData w;
    std::string error;
    // 24-bit: 0x123456 and -1.
    ASSERT_TRUE(parse(wavHeader(1, 1, 24, 6) + std::string("\x56\x34\x12\xff\xff\xff", 6), w, error)) << error;
    EXPECT_EQ(w.samples, (std::vector<int32_t>{0x12345600, -256}));
    // 32-bit float: 0.5, -2 (clamped), NaN.
    float f[3] = {0.5f, -2.0f, std::numeric_limits<float>::quiet_NaN()};
    std::string body(reinterpret_cast<const char*>(f), sizeof f);
    ASSERT_TRUE(parse(wavHeader(3, 1, 32, 12) + body, w, error)) << error;
    EXPECT_EQ(w.samples[0], 1073741824);
    EXPECT_EQ(w.samples[1], -2147483647);
    EXPECT_EQ(w.samples[2], 0);
    // An odd-sized chunk before fmt is skipped with its pad byte.
    ASSERT_TRUE(parse(wavHeader(1, 2, 16, 4, "LIST" + le(3, 4) + "abc" + std::string(1, '\0')) + std::string("\x01\x00\xff\xff", 4), w,
                      error))
        << error;
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.samples, (std::vector<int32_t>{65536, -65536}));
}

TEST(VirtualWav, RefusesOrBoundsBadFiles) {
    VirtualWavData w;
    std::string error;
    EXPECT_FALSE(parse("RIFF", w, error));
    EXPECT_FALSE(parse(wavHeader(1, 0, 16, 0), w, error));
    EXPECT_FALSE(parse(wavHeader(1, 100, 16, 0), w, error));
    EXPECT_FALSE(parse(wavHeader(1, 1, 12, 0), w, error));
    EXPECT_FALSE(parse(wavHeader(2, 1, 16, 0), w, error));
    EXPECT_FALSE(parse("RIFF" + le(4, 4) + "WAVE" + "data" + le(0, 4), w, error)) << "data before fmt";
    // A data size beyond the file is cut to what is there, in whole frames.
    ASSERT_TRUE(parse(wavHeader(1, 1, 16, 1000000) + std::string("\x01\x00\x02\x00\x03", 5), w, error)) << error;
    EXPECT_EQ(w.frames(), 2);
}

TEST(MidiPacketList, BuilderAndNextWalkAlignedPackets) {
    MidiPacketListBuilder builder;
    const uint8_t a[] = {0xF0, 0x7E, 0x01};
    std::vector<uint8_t> b(300, 0x11);
    builder.add(5, a, sizeof a);
    builder.add(6, b.data(), static_cast<uint16_t>(b.size()));
    builder.add(7, nullptr, 0);
    const MidiPacketList* list = builder.list();
    ASSERT_EQ(list->numPackets, 3u);
    const MidiPacket* p = &list->packet[0];
    uint64_t stamp = p->timeStamp;  // packed field: read by value
    EXPECT_EQ(stamp, 5u);
    uint16_t length = p->length;
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(p->data, a, 3), 0);
    p = MidiPacketNext(p);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4, 0u);
    stamp = p->timeStamp;
    EXPECT_EQ(stamp, 6u);
    length = p->length;
    ASSERT_EQ(length, 300);
    const uint8_t* bytes = p->data;
    EXPECT_EQ(bytes[299], 0x11);
    p = MidiPacketNext(p);
    stamp = p->timeStamp;
    EXPECT_EQ(stamp, 7u);
    length = p->length;
    EXPECT_EQ(length, 0);
}

}  // namespace
