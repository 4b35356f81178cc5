#include "PacketCapture.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vexatest {

namespace {

constexpr int kStartTimeoutMs = 90000;  // tshark starts slowly on a loaded machine
constexpr int kGraceMs = 500;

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
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(probePort_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string seen = std::to_string(probePort_) + " Len=";
    bool running = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (!running && std::chrono::steady_clock::now() < end && process_.running()) {
        sendto(probe, "probe", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        running = readFile(dir_ + "/tshark.log").find(seen) != std::string::npos;
    }
    close(probe);
    return running;
}

std::vector<CapturedDatagram> PacketCapture::stop() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kGraceMs));
    process_.stop(5000);
    std::string text;
    runCommand("(tshark -r '" + dir_ + "/capture.pcapng' -T fields -E separator=/t -e frame.time_relative "
               "-e udp.srcport -e udp.dstport -e ip.dsfield -e ipv6.tclass -e udp.payload 2>/dev/null)",
               &text);
    std::vector<CapturedDatagram> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string time, source, destination, tos, tclass, payload;
        if (!std::getline(fields, time, '\t') || !std::getline(fields, source, '\t') ||
            !std::getline(fields, destination, '\t') || !std::getline(fields, tos, '\t') ||
            !std::getline(fields, tclass, '\t'))
            continue;
        std::getline(fields, payload, '\t');
        const int to = std::atoi(destination.c_str());
        if (to == probePort_) continue;
        const std::string& mark = tos.empty() ? tclass : tos;
        const int trafficClass = mark.empty() ? 0 : static_cast<int>(std::strtol(mark.c_str(), nullptr, 0));
        out.push_back({std::atof(time.c_str()), std::atoi(source.c_str()), to, fromHex(payload), trafficClass});
    }
    return out;
}

std::string PacketCapture::log() const { return readFile(dir_ + "/tshark.log"); }

}  // namespace vexatest
