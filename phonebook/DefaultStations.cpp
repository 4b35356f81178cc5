/*
 * Builds fixed station profiles that call the echo-test service. Both public stations come from
 * one helper and differ in name, codec and bitrate; the server is looked up on each call.
 */
#include "DefaultStations.h"

#include <cstring>

#include "AesCloak.h"
#include "CodecId.h"
#include "SettingsKeys.h"
#include "StationProtocol.h"

namespace {

constexpr int kMono = 1;
constexpr int kSampleRate = 48000;
constexpr int kPlaceholderBitrate = 64000;
constexpr int kEchoBitrate = 48000;
constexpr uint32_t kExtraJitterMs = 100;

StationProfile station(const char* name, int encoder, int bitrate) {
    StationProfile s;
    std::memset(&s, 0, sizeof s);
    // Copying one byte less than the field holds keeps the terminating zero that memset left, even
    // for a name that is cut.
    std::strncpy(s.name, name, sizeof s.name - 1);
    const QByteArray server = EchoTestEndpoint();
    std::strncpy(s.server, server.constData(), sizeof s.server - 1);
    s.protocol = PROTOCOL_RTP;
    s.encoder = static_cast<int8_t>(encoder);
    s.channels = kMono;
    s.sampleRate = kSampleRate;
    s.bitrate = bitrate;
    s.jitterBuffer = kExtraJitterMs;
    s.locked = 1;
    return s;
}

}  // namespace

QByteArray EchoTestEndpoint() {
    QByteArray host = BuiltinValue(SettingsKeys::kBuiltinEchoTestHost).trimmed();
    if (host.isEmpty()) return host;
    // An IPv6 host ::1 becomes [::1]:5042; one already in brackets is not wrapped again.
    if (host.contains(':') && !host.startsWith('[')) host = '[' + host + ']';
    return host + ':' + QByteArray::number(kEchoTestPort);
}

StationProfile PlaceholderStation() { return station("...", CODEC_G722, kPlaceholderBitrate); }

StationProfile EchoTestStation() { return station("Echo server Amsterdam", CODEC_AAC_HE, kEchoBitrate); }
