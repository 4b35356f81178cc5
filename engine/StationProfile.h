// One station: everything needed to connect to a distant codec, SIP address,
// multicast group or streaming server. A fixed-layout record without
// pointers, copied byte for byte and passed by value.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int {
    STATION_TEXT = 256,
    STATION_SERVER_TEXT = 1024,
    STATION_TIME_TEXT = 32,
    STATION_HOSTCODE_TEXT = 64,
};

// Answer modes: an incoming call answered in the caller's format
// ("symmetric"), or in the station's own ("force format").
enum : uint8_t {
    STATION_ANSWER_FORCE_FORMAT = 0,
    STATION_ANSWER_SYMMETRIC = 255,
};

struct StationProfile {
    char folder[STATION_TEXT];
    char name[STATION_TEXT];
    char server[STATION_SERVER_TEXT];
    char user[STATION_TEXT];
    char password[STATION_TEXT];
    char mount[STATION_TEXT];
    char description[STATION_TEXT];
    char streamTitle[STATION_TEXT];
    char sdpAttributes[STATION_TEXT];
    char secureSeed[STATION_TEXT];
    int32_t protocol;
    uint8_t globalRtp;
    uint8_t sendPassword;
    uint8_t filterOnPassword;
    uint32_t jitterBuffer;  // low 16 bits fixed ms, high 16 bits dynamic ms
    int32_t bitrate;
    uint8_t compMode;
    uint8_t compCodec;
    int32_t compBitrate;
    int8_t encoder;
    int8_t channels;
    int32_t sampleRate;
    int8_t reqCodec;
    uint8_t reqChannels;
    int32_t reqBitrate;
    int32_t reqSampleRate;
    char stunServer[STATION_TEXT];
    uint8_t answerMode;
    uint8_t qos;
    uint8_t frames;
    int32_t locked;
    int16_t videoHeight;
    int16_t videoWidth;
    int32_t videoBitrate;
    int32_t videoFFInterval;
    int32_t videoFramerate;
    int32_t ptime;
    int32_t pushToTalk;
    uint8_t autoRecord;
    int32_t opusCbr;
    uint8_t clearMode;
    char streamIcon[STATION_TEXT];
    char recName[STATION_TEXT];
    uint8_t hidden;
    char startTime[STATION_TIME_TEXT];
    char duration[STATION_TIME_TEXT];
    char hostcode[STATION_HOSTCODE_TEXT];
    char eventcode[STATION_TIME_TEXT];
    char webcode[STATION_TEXT];
    uint8_t redial;
    uint8_t dialpad;
};

static_assert(sizeof(StationProfile) == 4600, "the station record has a fixed size");

// The user name that selects the application's own default account.
constexpr const char* kDefaultUserName = "Default user";

// True when the station's user is "Default user", in any mix of cases.
bool StationUsesDefaultUser(const StationProfile& station);
