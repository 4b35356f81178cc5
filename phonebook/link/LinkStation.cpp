#include "LinkStation.h"

#include <strings.h>

#include <cstring>

#include "CodecCatalogue.h"
#include "CodecId.h"
#include "StationProtocol.h"

namespace {

// The defaults of a link's station before the known station and the link
// fill it.
constexpr int8_t kMonoMode = 1;
constexpr int8_t kStereoMode = 2;
constexpr int32_t kDefaultSampleRate = 48000;
constexpr int32_t kCdSampleRate = 44100;
constexpr uint32_t kDefaultJitter = 100;
constexpr char kConnectRequest[] = "1";
// The only "Channels" and "Samplerate" values a link may set.
constexpr char kStereoItem[] = "2";
constexpr char kCdRateItem[] = "44100";

// Copies value into a text field when it fits with its NUL, else empties it.
void setText(char* field, size_t size, const std::string& value) {
    std::memset(field, 0, size);
    if (value.size() < size) std::memcpy(field, value.data(), value.size());
}

std::string fieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The codec a "Codec" item names: an offered codec's short name in any
// letter case, else a codec number; numbers that name no codec give "none",
// as they would once the station is read back from its phone book.
int8_t linkCodec(const std::string& value) {
    for (int id = 0; id < CODEC_COUNT; ++id) {
        const EncoderCapabilities* caps = GetEncoderCapabilities(id, 0);
        if (caps && CodecIsOffered(caps) && strcasecmp(caps->name, value.c_str()) == 0) return static_cast<int8_t>(id);
    }
    const int number = LinkInteger(value);
    if (number >= 0 && number < CODEC_COUNT) return static_cast<int8_t>(number);
    return static_cast<int8_t>(CODEC_NONE);
}

}  // namespace

std::string StationServerHost(const std::string& server) {
    std::string host = server;
    const size_t at = host.find('@');
    if (at != std::string::npos) {
        const size_t next = host.find('@', at + 1);
        host = host.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    }
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close != std::string::npos) host.erase(close + 1);
    } else {
        const size_t colon = host.find(':');
        if (colon != std::string::npos) host.erase(colon);
    }
    return LinkLowerCase(host);
}

int FindKnownServer(const std::string& server, const StationProfile* const* known, int knownCount) {
    const std::string host = StationServerHost(server);
    if (host.empty() || !known) return -1;
    for (int i = 0; i < knownCount; ++i) {
        if (!known[i]) continue;
        if (StationServerHost(fieldText(known[i]->server, sizeof known[i]->server)) == host) return i;
    }
    return -1;
}

bool LinkAsksToConnect(const StationLink& link) {
    const std::string* upper = link.item("Connect");
    if (upper && *upper == kConnectRequest) return true;
    const std::string* lower = link.item("connect");
    return lower && *lower == kConnectRequest;
}

std::string LinkSelectedName(const StationLink& link) {
    if (const std::string* name = link.item("Name")) return *name;
    if (const std::string* name = link.item("name")) return *name;
    return std::string();
}

LinkStationResult BuildLinkStation(const StationLink& link, const StationProfile* const* known, int knownCount,
                                   StationProfile* out) {
    if (link.scheme != kStationLinkScheme) return LinkStationResult::NotStationScheme;

    StationProfile s;
    std::memset(&s, 0, sizeof s);
    s.answerMode = STATION_ANSWER_SYMMETRIC;
    s.channels = kMonoMode;
    s.sampleRate = kDefaultSampleRate;
    s.jitterBuffer = kDefaultJitter;
    s.locked = 0;
    s.protocol = PROTOCOL_RTP;

    const std::string host = link.host.size() < kLinkHostLimit ? link.host : std::string();
    std::string server = host;
    if (!host.empty() && link.port > 0) server += ":" + std::to_string(link.port);
    if (const std::string* given = link.item("Host"))
        if (given->size() < kLinkHostLimit) server = *given;
    if (server.empty()) return LinkStationResult::NoServer;

    if (const std::string* protocol = link.item("Protocol")) s.protocol = LinkInteger(*protocol);
    if (!StationProtocolIsSip(s.protocol)) return LinkStationResult::BadProtocol;

    const int match = FindKnownServer(server, known, knownCount);
    if (match < 0) return LinkStationResult::UnknownServer;
    const StationProfile& from = *known[match];
    s.encoder = from.encoder;
    s.channels = from.channels;
    s.sampleRate = from.sampleRate;
    s.jitterBuffer = from.jitterBuffer;
    s.bitrate = from.bitrate;
    std::memcpy(s.secureSeed, from.secureSeed, sizeof s.secureSeed);

    if (const std::string* username = link.item("Username")) {
        setText(s.user, sizeof s.user, *username);
    } else if (!link.user.empty()) {
        // The user at the URL's host; refused rather than cut when it does
        // not fit, since a cut address would name another account.
        const std::string user = link.user + "@" + host;
        if (user.size() >= sizeof s.user) return LinkStationResult::UserTooLong;
        setText(s.user, sizeof s.user, user);
    }
    const std::string* password = link.item("Password");
    setText(s.password, sizeof s.password, password ? *password : link.password);

    if (const std::string* channels = link.item("Channels"))
        if (*channels == kStereoItem) s.channels = kStereoMode;
    if (const std::string* rate = link.item("Samplerate"))
        if (*rate == kCdRateItem) s.sampleRate = kCdSampleRate;
    if (const std::string* codec = link.item("Codec")) s.encoder = linkCodec(*codec);
    if (const std::string* bitrate = link.item("Bitrate")) s.bitrate = LinkInteger(*bitrate);
    if (const std::string* jitter = link.item("Jitterbuffer"))
        s.jitterBuffer = static_cast<uint32_t>(LinkInteger(*jitter));

    setText(s.server, sizeof s.server, server);
    const std::string* name = link.item("Name");
    setText(s.name, sizeof s.name, name ? *name : server);
    if (const std::string* seed = link.item("Seed")) setText(s.secureSeed, sizeof s.secureSeed, *seed);

    *out = s;
    return LinkStationResult::Built;
}
