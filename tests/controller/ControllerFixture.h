// Helpers of the controller tests: the application object, a private home,
// a controller with a chosen station whose call-state reports are kept, and
// a plain UDP socket on the loopback interface that plays the peer.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CZuzeLib.h"
#include "PeerProcess.h"
#include "StationProfile.h"
#include "TestApplication.h"
#include "UdpPeer.h"
#include "StudioChannels.h"

namespace ctltest {

// The one application object (with widgets, offscreen, for the platform's
// incoming-call notice), in a home of its own so no test reads the user's
// settings; deleted when the tests end (ControllerApp.cpp), before the
// platform object whose widgets it releases.
inline QCoreApplication& app() { return vexatest::testApplication(); }

// Waits for a condition, processing events, until a deadline.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

using vexatest::studioChannels;

inline StationProfile makeStation(const char* server, int protocol, int codec = 0) {
    StationProfile s;
    std::memset(&s, 0, sizeof s);
    std::snprintf(s.name, sizeof s.name, "%s", "Studio B");
    std::snprintf(s.server, sizeof s.server, "%s", server);
    std::snprintf(s.user, sizeof s.user, "%s", kDefaultUserName);
    s.protocol = protocol;
    s.encoder = static_cast<int8_t>(codec);
    s.bitrate = 64000;
    s.channels = 1;
    s.sampleRate = 48000;
    s.jitterBuffer = 100;
    return s;
}

// A controller with the reports of its signals.
struct Controller {
    // The application (and the environment it sets) comes first: the
    // controller starts its receive thread as it is made, and a thread that
    // reads the environment while the first test still sets it can crash.
    bool appReady = (app(), true);
    // The reports outlive the controller, which may report until it is gone.
    std::mutex lock;
    std::vector<std::pair<QString, int>> calls;
    std::vector<int> leds;
    CZuzeLib lib;

    Controller() {
        QObject::connect(&lib, &CZuzeLib::UpdateCall, &lib,
                         [this](QString text, int code) {
                             std::lock_guard<std::mutex> g(lock);
                             calls.emplace_back(text, code);
                         },
                         Qt::DirectConnection);
        QObject::connect(&lib, &CZuzeLib::DrawLED, &lib, [this](int v) { leds.push_back(v); },
                         Qt::DirectConnection);
    }
    ~Controller() {
        if (ControlZuzeLib == &lib) ControlZuzeLib = nullptr;
        lib.Connect(false);
        lib.AudioOff();
    }
    void choose(const StationProfile& s) {
        lib.m_station = s;
        lib.m_init.station = &lib.m_station;
    }
    bool sawCall(const QString& text, int code) {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& c : calls)
            if (c.first == text && c.second == code) return true;
        return false;
    }
    int localPort(size_t i = 0) const {
        return i < lib.m_audioSockets.size() ? lib.m_audioSockets[i].socket->localPort() : -1;
    }
    // The address an audio socket is bound to (127.0.0.1 for one bound to
    // every address): where a peer sends to reach it.
    std::string localAddress(size_t i = 0) const {
        if (i >= lib.m_audioSockets.size()) return std::string();
        const QHostAddress a = lib.m_audioSockets[i].socket->localAddress();
        if (a == QHostAddress(QHostAddress::AnyIPv4) || a == QHostAddress(QHostAddress::AnyIPv6) ||
            a == QHostAddress(QHostAddress::Any))
            return "127.0.0.1";
        return a.toString().toStdString();
    }
};

// A UDP socket on a loopback address playing the peer (UdpPeer.h).
using Peer = vexatest::UdpPeer;

// An RTP datagram of `size` bytes: version 2, payload type 96, the given
// sequence number and SSRC, the payload filled with the sequence number.
inline std::vector<uint8_t> rtpPacket(int size, uint16_t sequence, uint32_t ssrc, uint32_t timestamp = 0) {
    std::vector<uint8_t> p(static_cast<size_t>(size), 0);
    p[0] = 0x80;
    if (size > 1) p[1] = 96;
    if (size >= 12) {
        p[2] = static_cast<uint8_t>(sequence >> 8);
        p[3] = static_cast<uint8_t>(sequence);
        for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
        for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
        for (int i = 12; i < size; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>(sequence);
    }
    return p;
}

inline uint16_t sequenceOf(const uint8_t* data, int size) {
    return size >= 4 ? static_cast<uint16_t>((data[2] << 8) | data[3]) : 0;
}

}  // namespace ctltest
