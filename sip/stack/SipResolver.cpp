#include "SipResolver.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <cstring>
#include <netdb.h>

#include "SipDnsRecords.h"

namespace sipstack {

namespace {

constexpr auto kCacheLifetime = std::chrono::seconds(60);
constexpr size_t kMaxCacheEntries = 64;
constexpr int kAnswerBuffer = 4096;
constexpr int kNaptrType = 35;
constexpr size_t kMaxHostLength = 253;

bool isNumeric(const std::string& host) {
    Endpoint ep;
    return endpointFromNumeric(host, 1, kProtoUdp, ep);
}

}  // namespace

SipResolver::SipResolver() { std::memset(&state_, 0, sizeof state_); }

SipResolver::~SipResolver() {
    if (stateReady_) res_nclose(&state_);
}

void SipResolver::setCache(bool on) {
    cache_ = on;
    if (!on) entries_.clear();
}

bool SipResolver::setNameserver(const std::string& ip, int port) {
    if (!stateReady_) {
        if (res_ninit(&state_) != 0) return false;
        stateReady_ = true;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) return false;
    state_.nsaddr_list[0] = a;
    state_.nscount = 1;
    state_.retrans = 1;
    state_.retry = 2;
    customServer_ = true;
    entries_.clear();
    return true;
}

int SipResolver::resolve(const std::string& hostIn, int port, int proto, bool ipv4, bool ipv6,
                         std::vector<Endpoint>& out) {
    out.clear();
    std::string host = hostIn;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || host.size() > kMaxHostLength || port < 0 || port > kMaxPort) return OSIP_UNKNOWN_HOST;
    Endpoint numeric;
    if (endpointFromNumeric(host, port > 0 ? port : kDefaultSipPort, proto, numeric)) {
        if ((numeric.family() == AF_INET && !ipv4) || (numeric.family() == AF_INET6 && !ipv6)) return OSIP_UNKNOWN_HOST;
        out.push_back(numeric);
        return OSIP_SUCCESS;
    }
    const std::string key = host + "|" + std::to_string(port) + "|" + std::to_string(proto) + "|" +
                            (naptrSrv_ ? "n" : "a") + (ipv4 ? "4" : "") + (ipv6 ? "6" : "");
    const TimePoint now = Clock::now();
    if (cache_) {
        auto it = entries_.find(key);
        if (it != entries_.end() && it->second.expiry > now) {
            out = it->second.targets;
            return OSIP_SUCCESS;
        }
    }
    if (port == 0 && naptrSrv_) lookupSrvChain(host, proto, ipv4, ipv6, out);
    if (out.empty()) lookupAddresses(host, port > 0 ? port : kDefaultSipPort, proto, ipv4, ipv6, out);
    if (out.empty()) return OSIP_UNKNOWN_HOST;
    if (cache_) {
        if (entries_.size() >= kMaxCacheEntries) entries_.clear();
        entries_[key] = CacheEntry{out, now + kCacheLifetime};
    }
    return OSIP_SUCCESS;
}

void SipResolver::lookupSrvChain(const std::string& host, int proto, bool ipv4, bool ipv6,
                                 std::vector<Endpoint>& out) {
    std::vector<unsigned char> answer;
    std::string srvName;
    std::vector<NaptrRecord> naptr;
    const int n = query(host, kNaptrType, answer);
    if (n > 0 && parseNaptrAnswer(answer.data(), n, naptr)) srvName = pickNaptrTarget(naptr, proto);
    if (srvName.empty()) srvName = std::string(proto == kProtoTcp ? "_sip._tcp." : "_sip._udp.") + host;
    std::vector<SrvRecord> srv;
    const int m = query(srvName, ns_t_srv, answer);
    if (m <= 0 || !parseSrvAnswer(answer.data(), m, srv)) return;
    sortSrv(srv);
    for (const auto& r : srv) lookupAddresses(r.target, r.port, proto, ipv4, ipv6, out);
}

void SipResolver::lookupAddresses(const std::string& host, int port, int proto, bool ipv4, bool ipv6,
                                  std::vector<Endpoint>& out) {
    std::vector<std::string> v4, v6;
    if (customServer_) {
        if (ipv4) addressRecords(host, false, v4);
        if (ipv6) addressRecords(host, true, v6);
    } else {
        addrinfo hints{};
        hints.ai_family = ipv4 && ipv6 ? AF_UNSPEC : (ipv6 ? AF_INET6 : AF_INET);
        hints.ai_socktype = proto == kProtoTcp ? SOCK_STREAM : SOCK_DGRAM;
        addrinfo* list = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0) {
            for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
                char text[INET6_ADDRSTRLEN];
                if (a->ai_family == AF_INET &&
                    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text))
                    v4.push_back(text);
                else if (a->ai_family == AF_INET6 &&
                         inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text,
                                   sizeof text))
                    v6.push_back(text);
            }
            freeaddrinfo(list);
        }
    }
    const auto& first = preferIpv6_ ? v6 : v4;
    const auto& second = preferIpv6_ ? v4 : v6;
    for (const auto* list : {&first, &second})
        for (const auto& ip : *list) {
            Endpoint ep;
            if (endpointFromNumeric(ip, port, proto, ep)) out.push_back(ep);
        }
}

void SipResolver::addressRecords(const std::string& host, bool ipv6, std::vector<std::string>& out) {
    std::vector<unsigned char> answer;
    const int n = query(host, ipv6 ? ns_t_aaaa : ns_t_a, answer);
    if (n > 0) parseAddressAnswer(answer.data(), n, ipv6, out);
}

int SipResolver::query(const std::string& name, int type, std::vector<unsigned char>& answer) {
    if (!stateReady_) {
        if (res_ninit(&state_) != 0) return -1;
        stateReady_ = true;
    }
    if (isNumeric(name)) return -1;
    answer.assign(kAnswerBuffer, 0);
    const int n = res_nquery(&state_, name.c_str(), ns_c_in, type, answer.data(), kAnswerBuffer);
    return n > kAnswerBuffer ? kAnswerBuffer : n;
}

}  // namespace sipstack
