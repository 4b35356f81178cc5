#include "ConnectionDefaults.h"

#include <cstring>

#include <QSettings>

namespace {
constexpr int kInitialBitrate = 64000;
constexpr int kInitialProtocol = 32;       // RTP
constexpr int kInitialJitterMs = 100;
constexpr int kInitialNetworkRate = 44100;
constexpr int kDeviceRate = 48000;
constexpr int kOutputDeviceChannels = 2;
constexpr int kDecodeAheadMs = 20;
constexpr int kProductPack = 11;
constexpr int kLevelTc2Ms = 300;
}  // namespace

void FillInitialEngineRecord(initlive& r, const ConnectionDefaults& d, SendCallback send) {
    std::memset(&r, 0, sizeof r);
    r.codec = 0;
    r.bitrate = kInitialBitrate;
    r.protocol = kInitialProtocol;
    r.server = d.server.c_str();
    r.user = d.user.c_str();
    r.password = d.password.c_str();
    r.mount = d.mount.c_str();
    r.description = d.description.c_str();
    r.streamTitle = d.streamTitle.c_str();
    r.jitterBuffer = kInitialJitterMs;
    r.networkRate = kInitialNetworkRate;
    r.channels = 1;
    r.inputRate = kDeviceRate;
    r.outputRate = kDeviceRate;
    r.outputDeviceChannels = kOutputDeviceChannels;
    r.decodeAheadMs = kDecodeAheadMs;
    r.receiveStatus = RECEIVE_RESET;
    r.sendCallback = send;
    r.pack = kProductPack;
    r.levelTc2Ms = kLevelTc2Ms;
    r.returnCodec = kNoReturnCodec;
}

void LoadConnectionDefaults(ConnectionDefaults& d, QSettings& settings) {
    auto text = [&settings](const char* key) { return settings.value(key).toString().toStdString(); };
    d.server = text("Options/EchoTestServer");
    d.fallbackServer = text("Options/FallbackServer");
    d.mount = text("Options/DefaultMount");
    d.description = text("Options/DefaultDescription");
    d.streamTitle = text("Options/DefaultStreamTitle");
    d.roomServiceAddress = text("Options/RoomServiceAddress");
}

int ReadEnableIPv6Option() {
    QSettings settings(QStringLiteral("Quorvan"), QStringLiteral("v4all"));
    return settings.value(QStringLiteral("Options/EnableIPV6"), 0).toInt();
}
