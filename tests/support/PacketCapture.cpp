#include "PacketCapture.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "WaitUntil.h"

namespace vexatest {

namespace {

constexpr int kStartTimeoutMs = 90000;  // tshark starts slowly on a loaded machine
constexpr int kProbeEveryMs = 100;
// Probes to the capture's own port: many at the start, one kind at the end.
constexpr const char* kStartProbe = "probe";
constexpr const char* kEndProbe = "probe-end";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// tshark writes bytes as hexadecimal, with or without colons.
std::string fromHex(const std::string& hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        const int v = hexValue(c);
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    return out;
}

void sendProbe(int port, const std::string& payload) {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(probe, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(probe);
}

// The text tshark prints for a probe of that payload to the port.
std::string probeSeen(int port, const std::string& payload) {
    return std::to_string(port) + " Len=" + std::to_string(payload.size());
}

}  // namespace

PacketCapture::PacketCapture() : dir_(makeTempDir("vexa-capture")) {}

PacketCapture::~PacketCapture() {
    process_.stop(3000);
    runCommand("rm -rf '" + dir_ + "'");
}

// tshark says it captures a little before it does: the capture counts as
// running once a probe datagram to a port of its own shows up.
bool PacketCapture::start(const std::string& filter) {
    probePort_ = freePort(Proto::Udp);
    const std::string all = "(" + filter + ") or (udp dst port " + std::to_string(probePort_) + ")";
    if (!process_.start({"tshark", "-i", "lo", "-f", all, "-w", dir_ + "/capture.pcapng", "-P", "-l"},
                        dir_ + "/tshark.log"))
        return false;
    const std::string seen = probeSeen(probePort_, kStartProbe);
    bool running = false;
    waitUntil(
        [&] {
            if (!process_.running()) return true;
            sendProbe(probePort_, kStartProbe);
            std::this_thread::sleep_for(std::chrono::milliseconds(kProbeEveryMs));
            running = readFile(dir_ + "/tshark.log").find(seen) != std::string::npos;
            return running;
        },
        kStartTimeoutMs, 0);
    return running;
}

// tshark prints packets in the order it captures them: once a last probe,
// sent after everything the test sent, shows up, nothing the test sent is
// still on its way.
std::vector<CapturedDatagram> PacketCapture::stop() {
    const std::string seen = probeSeen(probePort_, kEndProbe);
    waitUntil(
        [&] {
            if (!process_.running()) return true;
            sendProbe(probePort_, kEndProbe);
            std::this_thread::sleep_for(std::chrono::milliseconds(kProbeEveryMs));
            return readFile(dir_ + "/tshark.log").find(seen) != std::string::npos;
        },
        kStartTimeoutMs, 0);
    process_.stop(5000);
    std::string text;
    runCommand("(tshark -r '" + dir_ + "/capture.pcapng' -T fields -E separator=/t -e frame.time_relative "
               "-e udp.srcport -e udp.dstport -e ip.dsfield -e ipv6.tclass -e frame.time_epoch -e udp.payload "
               "-e ip.src -e ip.dst -e ipv6.src -e ipv6.dst 2>/dev/null)",
               &text);
    std::vector<CapturedDatagram> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string time, source, destination, tos, tclass, epoch, payload, from4, to4, from6, to6;
        if (!std::getline(fields, time, '\t') || !std::getline(fields, source, '\t') ||
            !std::getline(fields, destination, '\t') || !std::getline(fields, tos, '\t') ||
            !std::getline(fields, tclass, '\t') || !std::getline(fields, epoch, '\t'))
            continue;
        std::getline(fields, payload, '\t');
        std::getline(fields, from4, '\t');
        std::getline(fields, to4, '\t');
        std::getline(fields, from6, '\t');
        std::getline(fields, to6, '\t');
        const int to = std::atoi(destination.c_str());
        if (to == probePort_) continue;
        const std::string& mark = tos.empty() ? tclass : tos;
        const int trafficClass = mark.empty() ? 0 : static_cast<int>(std::strtol(mark.c_str(), nullptr, 0));
        out.push_back({std::atof(time.c_str()), std::atoi(source.c_str()), to, fromHex(payload), trafficClass,
                       std::atof(epoch.c_str()), from4.empty() ? from6 : from4, to4.empty() ? to6 : to4});
    }
    return out;
}

bool PacketCapture::waitForSummary(const std::string& text, const std::function<void()>& between,
                                   int timeoutMs) const {
    return waitUntil(
        [&] {
            if (log().find(text) != std::string::npos) return true;
            if (between) between();
            return false;
        },
        timeoutMs);
}

std::string PacketCapture::log() const { return readFile(dir_ + "/tshark.log"); }

}  // namespace vexatest
