#include "AgentRecord.h"
#include "CodecId.h"
#include "station/StationProtocol.h"

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <cstring>
#include <regex>
#include <unistd.h>

#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

namespace siptest {

namespace {

const char* textOrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace

AgentRecord::AgentRecord() {
    rec.codec = CODEC_MP2;
    rec.bitrate = 64000;
    rec.protocol = PROTOCOL_SIP;
    rec.networkRate = 48000;
    rec.channels = 1;
    rec.jitterBuffer = 100;
    rec.pack = 11;
    rec.returnCodec = -1;
    rec.localCall.stream[0].port = 5004;
}

initlive* AgentRecord::apply() {
    rec.server = textOrNull(server);
    rec.user = textOrNull(user);
    rec.password = textOrNull(password);
    snprintf(sipServerText_, sizeof sipServerText_, "%s", sipServer.c_str());
    rec.sipServer = sipServerText_;
    rec.userAgent = textOrNull(userAgent);
    rec.stunServer = textOrNull(stunServer);
    rec.localIPv4 = textOrNull(localIPv4);
    rec.localIPv6 = textOrNull(localIPv6);
    rec.displayName = textOrNull(displayName);
    rec.deviceName = textOrNull(deviceName);
    rec.sdpAttributes = textOrNull(sdpAttributes);
    rec.extraMediaText = textOrNull(extraMediaText);
    rec.codecConfigText = codecConfig_;
    identityPointers_.clear();
    for (const std::string& s : identities) identityPointers_.push_back(s.c_str());
    rec.identityCount = static_cast<int32_t>(identityPointers_.size());
    rec.identityList = identityPointers_.empty() ? nullptr : identityPointers_.data();
    return &rec;
}

std::unique_ptr<ZEZOZ> AgentRecord::makeAgent() { return std::make_unique<ZEZOZ>(apply()); }

std::string withSessionIdOne(const std::string& sdp) {
    static const std::regex origin("(\r\no=[^ ]* )[0-9]+( 0 IN )");
    return std::regex_replace(sdp, origin, "$011$02", std::regex_constants::format_first_only);
}

int parseSdp(const std::string& sdp) {
    static const int ready = parser_init();
    (void)ready;
    sdp_message_t* m = nullptr;
    if (sdp_message_init(&m) != 0) return -1;
    int r = sdp_message_parse(m, sdp.c_str());
    sdp_message_free(m);
    return r;
}

int openSocketCount() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (dirent* e = readdir(dir)) {
        char target[256] = {};
        std::string path = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind("socket:", 0) == 0) ++count;
    }
    closedir(dir);
    return count;
}

std::vector<int> ownUdpPorts() {
    std::vector<std::string> inodes;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return {};
    while (dirent* e = readdir(dir)) {
        char target[64] = {};
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n > 8 && strncmp(target, "socket:[", 8) == 0) inodes.emplace_back(target + 8, strlen(target) - 9);
    }
    closedir(dir);
    std::vector<int> ports;
    std::ifstream udp("/proc/self/net/udp");
    std::string line;
    std::getline(udp, line);
    while (std::getline(udp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        for (const std::string& own : inodes) {
            if (own == inode) ports.push_back(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
        }
    }
    return ports;
}

}  // namespace siptest
