#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CodecCatalogue.h"
#include "PeerProcess.h"
#include "StationCsvColumns.h"
#include "StationCsvReader.h"
#include "StationCsvWriter.h"
#include "StationFields.h"
#include "StationProtocol.h"

using stationtest::stationField;
using stationtest::stationFields;

namespace {

constexpr size_t kPhoneBookBuffer = 1 << 20;

// Characters a station text may hold and keep through the file: no comma,
// double quote or line break.
const char kTextAlphabet[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .:;/_-+=@#$%&*()[]{}<>?!~^|\\'`";

class StationMaker {
public:
    explicit StationMaker(unsigned seed) : rng_(seed) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    template <typename T>
    T oneOf(const std::vector<T>& v) {
        return v[static_cast<size_t>(pick(0, static_cast<int>(v.size()) - 1))];
    }

    void text(char* field, size_t width) {
        const int mode = pick(0, 9);
        size_t n = mode == 0 ? 0 : (mode == 1 ? width - 1 : static_cast<size_t>(pick(1, 24)));
        if (n > width - 1) n = width - 1;
        for (size_t i = 0; i < n; ++i) field[i] = kTextAlphabet[pick(0, sizeof kTextAlphabet - 2)];
        field[n] = '\0';
    }

    // A station whose every written value survives the file.
    StationProfile make() {
        StationProfile s;
        memset(&s, 0, sizeof s);
        text(s.folder, sizeof s.folder);
        text(s.name, sizeof s.name);
        text(s.server, sizeof s.server);
        text(s.user, sizeof s.user);
        text(s.password, sizeof s.password);
        text(s.mount, sizeof s.mount);
        text(s.description, sizeof s.description);
        text(s.streamTitle, sizeof s.streamTitle);
        text(s.secureSeed, sizeof s.secureSeed);
        text(s.stunServer, sizeof s.stunServer);
        text(s.streamIcon, sizeof s.streamIcon);
        text(s.recName, sizeof s.recName);
        text(s.startTime, sizeof s.startTime);
        text(s.duration, sizeof s.duration);
        text(s.hostcode, sizeof s.hostcode);
        text(s.eventcode, sizeof s.eventcode);
        text(s.webcode, sizeof s.webcode);
        s.protocol = oneOf<int32_t>({0, 2, 32, 34, 35, 36, 38, 39, 40, 41, 42, 43, 44, 45, 46});
        s.encoder = static_cast<int8_t>(s.protocol == PROTOCOL_MULTICAST_RECEIVER ? 33 : sendableCodec());
        s.channels = static_cast<int8_t>(pick(1, 16));
        s.bitrate = oneOf<int32_t>({0, 1000, 12000, 64000, 252000, 1536000, 9216000, 2147483647});
        s.globalRtp = static_cast<uint8_t>(pick(0, 1));
        s.jitterBuffer = static_cast<uint32_t>(pick(0, 65535)) | (static_cast<uint32_t>(pick(0, 65535)) << 16);
        if (s.globalRtp == 0) {
            s.sendPassword = static_cast<uint8_t>(pick(0, 1));
            s.filterOnPassword = static_cast<uint8_t>(pick(0, 1));
            s.compMode = static_cast<uint8_t>(pick(0, 3));
            s.compCodec = oneOf<uint8_t>({0, 2, 3});
            s.compBitrate = oneOf<int32_t>({1000, 64000, 128000, 384000});
        } else {
            s.jitterBuffer = 100;
        }
        s.qos = static_cast<uint8_t>(pick(0, 255));
        s.sampleRate = oneOf<int32_t>({8000, 16000, 32000, 44100, 48000, 96000, 192000});
        s.reqCodec = static_cast<int8_t>(pick(0, 3) == 0 ? -1 : sendableCodec());
        s.reqChannels = static_cast<uint8_t>(pick(1, 2));
        s.reqBitrate = oneOf<int32_t>({1000, 64000, 256000});
        s.reqSampleRate = oneOf<int32_t>({32000, 44100, 48000});
        s.answerMode = pick(0, 1) ? 255 : 0;
        s.frames = static_cast<uint8_t>(pick(0, 4));
        s.locked = pick(0, 1);
        s.videoWidth = static_cast<int16_t>(pick(0, 1) ? pick(1, 32767) : 0);
        s.videoHeight = static_cast<int16_t>(s.videoWidth ? pick(0, 32767) : 0);
        s.videoBitrate = oneOf<int32_t>({256, 512, 1000, 2000, 4000});
        s.videoFFInterval = pick(-1000, 1000);
        s.videoFramerate = pick(0, 60);
        s.ptime = oneOf<int32_t>({0, 5, 10, 20, 40, -1});
        s.pushToTalk = pick(0, 2);
        s.autoRecord = static_cast<uint8_t>(pick(0, 1));
        s.opusCbr = pick(0, 1);
        s.clearMode = static_cast<uint8_t>(pick(0, 1));
        s.hidden = static_cast<uint8_t>(pick(0, 1));
        s.redial = static_cast<uint8_t>(pick(0, 1));
        s.dialpad = static_cast<uint8_t>(pick(0, 1));
        return s;
    }

private:
    // An offered codec, or one of the connection choices 32..34.
    int sendableCodec() {
        for (;;) {
            const int id = pick(0, CODEC_COUNT - 1);
            if (id >= CODEC_FOLLOW_CALLER || CodecIsOffered(GetEncoderCapabilities(id, 0))) return id;
        }
    }

    std::mt19937 rng_;
};

// What reading gives for an empty description and stream title.
StationProfile asRead(StationProfile s) {
    if (s.description[0] == '\0') memcpy(s.description, s.name, sizeof s.description);
    if (s.streamTitle[0] == '\0') strcpy(s.streamTitle, "Vexa Beacon");
    return s;
}

std::string writeAll(int columnSet, std::vector<StationProfile>& stations) {
    std::vector<StationProfile*> pointers;
    for (StationProfile& s : stations) pointers.push_back(&s);
    const int needed = WriteStationsToCSV(columnSet, pointers.data(), static_cast<int>(pointers.size()), nullptr, 0);
    EXPECT_GT(needed, 0);
    std::string out(static_cast<size_t>(needed) + 1, '\0');
    EXPECT_EQ(WriteStationsToCSV(columnSet, pointers.data(), static_cast<int>(pointers.size()), &out[0], out.size()),
              needed);
    out.resize(static_cast<size_t>(needed));
    return out;
}

std::vector<std::string> columnNames(int columnSet) {
    int n = 0;
    const int* list = StationColumnList(columnSet, &n);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.emplace_back(StationColumnName(list[i]));
    return names;
}

const std::vector<std::string> kFullColumns = {
    "profile", "Server", "User", "Password", "Mount", "Description", "Protocol", "Encoder", "Mode", "Bitrate",
    "Global RTP/UDP", "Send Password", "Filter on Password", "Extra jitter buffer", "Comp mode", "Comp Codec",
    "Comp bitrate", "QOS", "Flow", "Sample-rate", "Stream Title", "req codec", "req bitrate", "req channels",
    "req sample-rate", "STUN server", "Answer mode", "Frames", "Folder", "Locked", "Dynamic jitter buffer",
    "Video resolution", "Video bitrate", "ptime", "Secure Seed", "Video FF interval", "Video Framerate",
    "Pushtotalk", "AutoRecord", "opus cbr", "unused", "ClearMode", "Redial", "Dialpad",
    // Appended so that a save keeps them.
    "StreamIcon", "RecName", "Hidden", "StartTime", "Duration", "Hostcode", "Eventcode", "Webcode",
};

const std::vector<std::string> kShortColumns = {
    "profile", "Server", "User", "Password", "Mount", "Description", "Protocol", "Encoder", "Mode", "Bitrate",
    "Global RTP/UDP", "Send Password", "Filter on Password", "Extra jitter buffer", "QOS", "Sample-rate",
    "Stream Title", "STUN server", "Answer mode", "Frames", "Folder", "Locked", "Dynamic jitter buffer",
    "Video resolution", "Video bitrate", "ptime", "Secure Seed", "Video FF interval", "Video Framerate",
    "Pushtotalk", "AutoRecord", "opus cbr", "unused", "ClearMode", "Redial", "StreamIcon", "RecName", "Hidden",
    "StartTime", "Duration", "Hostcode",
};

}  // namespace

TEST(StationCsvWriter, ColumnLists) {
    EXPECT_EQ(columnNames(kStationColumnSetPhoneBook), kFullColumns);
    EXPECT_EQ(columnNames(0), kFullColumns);
    EXPECT_EQ(columnNames(kStationColumnSetShort), kShortColumns);
}

TEST(StationCsvWriter, RoundTripOfManyStations) {
    StationMaker maker(20240611);
    std::vector<StationProfile> stations;
    for (int i = 0; i < 600; ++i) stations.push_back(maker.make());
    const std::string text = writeAll(kStationColumnSetPhoneBook, stations);

    int count = 0;
    StationProfile** table = ParseStationList(text.data(), static_cast<int>(text.size()), &count, 0, 0);
    ASSERT_EQ(count, static_cast<int>(stations.size()));
    for (int i = 0; i < count; ++i) {
        const StationProfile expected = asRead(stations[static_cast<size_t>(i)]);
        for (const auto& f : stationFields()) {
            ASSERT_EQ(f.text(*table[i]), f.text(expected)) << "station " << i << " field " << f.name;
        }
    }
}

TEST(StationCsvWriter, ShortColumnSetRoundTrip) {
    StationMaker maker(7);
    std::vector<StationProfile> stations;
    for (int i = 0; i < 50; ++i) stations.push_back(maker.make());
    const std::string text = writeAll(kStationColumnSetShort, stations);
    int count = 0;
    StationProfile** table = ParseStationList(text.data(), static_cast<int>(text.size()), &count, 0, 0);
    ASSERT_EQ(count, 50);
    const char* const kept[] = {"name", "server", "user", "password", "protocol", "encoder", "channels",
                                "bitrate", "sampleRate", "streamIcon", "recName", "hidden", "startTime",
                                "duration", "hostcode", "redial", "clearMode"};
    for (int i = 0; i < count; ++i) {
        const StationProfile expected = asRead(stations[static_cast<size_t>(i)]);
        for (const char* field : kept) {
            EXPECT_EQ(stationField(*table[i], field), stationField(expected, field)) << i << " " << field;
        }
    }
}

// The documented losses of a save: values outside what the columns express.
TEST(StationCsvWriter, ValuesThatComeBackChanged) {
    struct Change {
        const char* field;
        std::function<void(StationProfile&)> set;
        std::string readBack;
    };
    const std::vector<Change> changes = {
        {"compBitrate", [](StationProfile& s) { s.compBitrate = 0; }, "64000"},
        {"sampleRate", [](StationProfile& s) { s.sampleRate = 0; }, "48000"},
        {"reqBitrate", [](StationProfile& s) { s.reqBitrate = 0; }, "64000"},
        {"reqSampleRate", [](StationProfile& s) { s.reqSampleRate = 0; }, "48000"},
        {"videoBitrate", [](StationProfile& s) { s.videoBitrate = 0; }, "256"},
        {"videoBitrate", [](StationProfile& s) { s.videoBitrate = 700; }, "512"},
        // No codec, or one outside the catalogue, stays no codec.
        {"encoder", [](StationProfile& s) { s.encoder = -1; }, "-1"},
        {"encoder", [](StationProfile& s) { s.encoder = 40; }, "-1"},
        {"encoder", [](StationProfile& s) { s.encoder = 11; }, "-1"},
        {"channels", [](StationProfile& s) { s.channels = 17; }, "1"},
        {"channels", [](StationProfile& s) { s.channels = -3; }, "1"},
        {"frames", [](StationProfile& s) { s.frames = 7; }, "4"},
        {"frames", [](StationProfile& s) { s.frames = 12; }, "0"},
        {"compCodec", [](StationProfile& s) { s.compCodec = 25; }, "2"},
        {"compCodec", [](StationProfile& s) { s.compCodec = 9; }, "3"},
        {"autoRecord", [](StationProfile& s) { s.autoRecord = 2; }, "0"},
        {"locked", [](StationProfile& s) { s.locked = 5; }, "1"},
        {"reqChannels", [](StationProfile& s) { s.reqChannels = 0; }, "1"},
        {"answerMode", [](StationProfile& s) { s.answerMode = 3; }, "0"},
        {"pushToTalk", [](StationProfile& s) { s.pushToTalk = 9; }, "0"},
        {"name", [](StationProfile& s) { strcpy(s.name, "A, B"); }, "A, B"},
        {"server", [](StationProfile& s) { strcpy(s.server, "a,b"); }, "a"},
        {"password", [](StationProfile& s) { strcpy(s.password, "pa\"ss"); }, "pass"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(std::string(c.field) + " -> " + c.readBack);
        StationMaker maker(3);
        std::vector<StationProfile> one = {maker.make()};
        one[0].globalRtp = 0;
        c.set(one[0]);
        const std::string text = writeAll(kStationColumnSetPhoneBook, one);
        int count = 0;
        StationProfile** table = ParseStationList(text.data(), static_cast<int>(text.size()), &count, 0, 0);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(stationField(*table[0], c.field), c.readBack);
    }
}

TEST(StationCsvWriter, ExactText) {
    StationProfile s;
    memset(&s, 0, sizeof s);
    strcpy(s.name, "Studio A");
    strcpy(s.server, "192.0.2.10:5004");
    strcpy(s.password, "pw");
    s.protocol = 99;
    s.encoder = CODEC_VUZU;
    s.channels = 2;
    s.bitrate = 504000;
    s.globalRtp = 1;
    s.jitterBuffer = (200u << 16) | 100u;
    s.compMode = 1;
    s.compCodec = 25;
    s.qos = 0x1a;
    s.sampleRate = 48000;
    s.reqCodec = -1;
    s.reqChannels = 2;
    s.answerMode = 255;
    s.frames = 2;
    s.locked = 3;
    s.videoWidth = 1280;
    s.videoHeight = 720;
    s.videoBitrate = 1000;
    s.pushToTalk = 2;
    s.opusCbr = 1;
    s.dialpad = 1;
    strcpy(s.hostcode, "H1");
    strcpy(s.eventcode, "E1");
    StationProfile* list[] = {&s};
    std::vector<char> out(4096, '\0');
    const int n = WriteStationsToCSV(kStationColumnSetPhoneBook, list, 1, out.data(), out.size());
    std::string header;
    for (const std::string& name : kFullColumns) header += name + ",";
    const std::string line =
        "\"Studio A\",192.0.2.10:5004,,pw,,\"\",rtp,VUZU,stereo,504000,yes,no,no,100,Mayah,AAC-LC,,0x1a,,48000,"
        "\"\",,,stereo,,,symmetric,2,\"\",yes,200,1280x720,1000,,\"\",,,micmute,no,yes,no,no,no,yes,"
        "\"\",\"\",no,\"\",\"\",\"H1\",\"E1\",\"\",";
    EXPECT_EQ(std::string(out.data()), header + "\n\r" + line + "\n\r");
    EXPECT_EQ(n, static_cast<int>(header.size() + line.size() + 4));
}

TEST(StationCsvWriter, AppendsToTheCallersText) {
    StationProfile s;
    memset(&s, 0, sizeof s);
    StationProfile* list[] = {&s};
    std::vector<char> out(8192, '\0');
    strcpy(out.data(), "before|");
    const int n = WriteStationsToCSV(kStationColumnSetShort, list, 1, out.data(), out.size());
    ASSERT_GT(n, 0);
    EXPECT_EQ(strncmp(out.data(), "before|profile,", 15), 0);
    EXPECT_EQ(strlen(out.data()), 7u + static_cast<size_t>(n));
}

TEST(StationCsvWriter, TextThatDoesNotFitLeavesTheBufferAsItWas) {
    StationMaker maker(11);
    StationProfile s = maker.make();
    StationProfile* list[] = {&s};
    const int needed = WriteStationsToCSV(kStationColumnSetPhoneBook, list, 1, nullptr, 0);
    ASSERT_GT(needed, 0);
    std::vector<char> out(static_cast<size_t>(needed) + 1, 'z');
    out[0] = '\0';
    EXPECT_EQ(WriteStationsToCSV(kStationColumnSetPhoneBook, list, 1, out.data(), out.size() - 1),
              kStationCsvTooLong);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out.back(), 'z');
    EXPECT_EQ(WriteStationsToCSV(kStationColumnSetPhoneBook, list, 1, out.data(), out.size()), needed);
    EXPECT_EQ(out.back(), '\0');
    // No terminated text to append to.
    std::vector<char> unterminated(64, 'x');
    EXPECT_EQ(WriteStationsToCSV(kStationColumnSetPhoneBook, list, 1, unterminated.data(), unterminated.size()),
              kStationCsvTooLong);
    EXPECT_EQ(WriteStationsToCSV(kStationColumnSetPhoneBook, nullptr, 1, out.data(), out.size()),
              kStationCsvTooLong);
}

// A full phone book of long texts does not fit the phone books' 1 MiB buffer:
// the writer refuses it cleanly, and a buffer of the size it asks for works.
TEST(StationCsvWriter, FullPhoneBookOfLongTexts) {
    std::vector<StationProfile> stations(4096);
    for (StationProfile& s : stations) {
        memset(&s, 0, sizeof s);
        memset(s.name, 'n', sizeof s.name - 1);
        memset(s.server, 's', sizeof s.server - 1);
        memset(s.description, 'd', sizeof s.description - 1);
        s.encoder = CODEC_L24;
        s.channels = 2;
        s.bitrate = 2304000;
    }
    std::vector<StationProfile*> pointers;
    for (StationProfile& s : stations) pointers.push_back(&s);
    std::vector<char> phoneBook(kPhoneBookBuffer, '\0');
    EXPECT_EQ(WriteStationsToCSV(kStationColumnSetPhoneBook, pointers.data(), 4096, phoneBook.data(),
                                 phoneBook.size()),
              kStationCsvTooLong);
    EXPECT_EQ(phoneBook[0], '\0');
    const std::string text = writeAll(kStationColumnSetPhoneBook, stations);
    EXPECT_GT(text.size(), kPhoneBookBuffer);
    int count = 0;
    StationProfile** table = ParseStationList(text.data(), static_cast<int>(text.size()), &count, 0, 0);
    ASSERT_EQ(count, 4096);
    EXPECT_EQ(stationField(*table[4095], "server"), std::string(1023, 's'));
}

// Another CSV reader takes the written header and cells as they are meant.
TEST(StationCsvWriter, PythonCsvReadsTheColumns) {
    ASSERT_TRUE(vexatest::haveProgram("python3")) << "python3 is needed for this test";
    StationMaker maker(99);
    std::vector<StationProfile> stations = {maker.make(), maker.make(), maker.make()};
    strcpy(stations[1].name, "Studio B");
    strcpy(stations[1].server, "sip:studio@example.org");
    strcpy(stations[1].webcode, "W-42");
    const std::string text = writeAll(kStationColumnSetPhoneBook, stations);
    const std::string dir = vexatest::makeTempDir("vexa-csv");
    const std::string csvPath = dir + "/book.csv";
    const std::string scriptPath = dir + "/read.py";
    ASSERT_TRUE(vexatest::writeFile(csvPath, text));
    ASSERT_TRUE(vexatest::writeFile(scriptPath,
                                    "import csv, sys\n"
                                    "with open(sys.argv[1], newline='') as f:\n"
                                    "    rows = [r for r in csv.reader(f) if r]\n"
                                    "header = rows[0]\n"
                                    "assert header[-1] == '', header[-1]\n"
                                    "for name in header[:-1]:\n"
                                    "    print(name)\n"
                                    "print('--')\n"
                                    "station = dict(zip(header, rows[2]))\n"
                                    "print(len(rows) - 1, len(rows[2]) == len(header))\n"
                                    "print(station['profile'])\n"
                                    "print(station['Server'])\n"
                                    "print(station['Webcode'])\n"));
    std::string output;
    ASSERT_EQ(vexatest::runCommand("python3 " + scriptPath + " " + csvPath, &output), 0) << output;
    std::string expected;
    for (const std::string& name : kFullColumns) expected += name + "\n";
    expected += "--\n3 True\nStudio B\nsip:studio@example.org\nW-42\n";
    EXPECT_EQ(output, expected);
}
