#include "PacketCapture.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace vexatest {

namespace {

constexpr int kStartTimeoutMs = 20000;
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

bool PacketCapture::start(const std::string& filter) {
    if (!process_.start({"tshark", "-i", "lo", "-f", filter, "-w", dir_ + "/capture.pcapng"}, dir_ + "/tshark.log"))
        return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (std::chrono::steady_clock::now() < end && process_.running()) {
        if (readFile(dir_ + "/tshark.log").find("Capturing on") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<CapturedDatagram> PacketCapture::stop() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kGraceMs));
    process_.stop(5000);
    std::string text;
    runCommand("tshark -r '" + dir_ + "/capture.pcapng' -T fields -E separator=/t -e frame.time_relative "
               "-e udp.srcport -e udp.dstport -e udp.payload 2>/dev/null",
               &text);
    std::vector<CapturedDatagram> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string time, source, destination, payload;
        if (!std::getline(fields, time, '\t') || !std::getline(fields, source, '\t') ||
            !std::getline(fields, destination, '\t'))
            continue;
        std::getline(fields, payload, '\t');
        out.push_back({std::atof(time.c_str()), std::atoi(source.c_str()), std::atoi(destination.c_str()),
                       fromHex(payload)});
    }
    return out;
}

std::string PacketCapture::log() const { return readFile(dir_ + "/tshark.log"); }

}  // namespace vexatest
