// Name resolution: NAPTR, SRV and A records from a small DNS server run by
// the test, and a registration that reaches sipp through them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <map>
#include <netinet/in.h>

#include "LoopbackUdpServer.h"
#include "SipDnsRecords.h"
#include "SipResolver.h"
#include "SipStack.h"
#include "SipTestAgent.h"

using namespace sipstack;
using namespace siptest;

namespace {

constexpr int kTypeA = 1;
constexpr int kTypeSrv = 33;
constexpr int kTypeNaptr = 35;

void put16(std::string& out, int v) {
    out.push_back(static_cast<char>((v >> 8) & 0xff));
    out.push_back(static_cast<char>(v & 0xff));
}

std::string encodeName(const std::string& name) {
    std::string out;
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        out.push_back(static_cast<char>(dot - start));
        out += name.substr(start, dot - start);
        start = dot + 1;
    }
    out.push_back('\0');
    return out;
}

std::string charString(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

// A DNS server on loopback answering from a table of (name, type) -> RDATA.
class FakeDns {
public:
    int port() const { return server_.port(); }
    void add(const std::string& name, int type, const std::string& rdata) { records_[{name, type}].push_back(rdata); }
    void addA(const std::string& name, const char* ip) {
        in_addr a;
        inet_pton(AF_INET, ip, &a);
        add(name, kTypeA, std::string(reinterpret_cast<char*>(&a), 4));
    }
    void addSrv(const std::string& name, int priority, int weight, int port, const std::string& target) {
        std::string r;
        put16(r, priority);
        put16(r, weight);
        put16(r, port);
        add(name, kTypeSrv, r + encodeName(target));
    }
    void addNaptr(const std::string& name, int order, const char* service, const std::string& replacement) {
        std::string r;
        put16(r, order);
        put16(r, 10);
        add(name, kTypeNaptr, r + charString("s") + charString(service) + charString("") + encodeName(replacement));
    }
    // An answer for name and type as the server would send it.
    std::string answer(uint16_t id, const std::string& name, int type) const {
        std::string out;
        put16(out, id);
        put16(out, 0x8180);
        put16(out, 1);
        auto it = records_.find({name, type});
        const int count = it == records_.end() ? 0 : static_cast<int>(it->second.size());
        put16(out, count);
        put16(out, 0);
        put16(out, 0);
        out += encodeName(name);
        put16(out, type);
        put16(out, 1);
        for (int i = 0; i < count; ++i) {
            put16(out, 0xc00c);
            put16(out, type);
            put16(out, 1);
            put16(out, 0);
            put16(out, 60);
            put16(out, static_cast<int>(it->second[i].size()));
            out += it->second[i];
        }
        return out;
    }

private:
    // A query names one question; its answer comes from the table.
    std::string reply(const std::string& query) const {
        const size_t n = query.size();
        if (n < 17) return {};
        std::string name;
        size_t i = 12;
        while (i < n && query[i] != 0) {
            const size_t l = static_cast<unsigned char>(query[i]);
            if (!name.empty()) name.push_back('.');
            name.append(query, i + 1, l);
            i += l + 1;
        }
        if (i + 4 >= n) return {};
        const auto byte = [&](size_t at) { return static_cast<unsigned char>(query[at]); };
        const int type = (byte(i + 1) << 8) | byte(i + 2);
        return answer(static_cast<uint16_t>((byte(0) << 8) | byte(1)), name, type);
    }

    std::map<std::pair<std::string, int>, std::vector<std::string>> records_;
    vexatest::LoopbackUdpServer server_{[this](const std::string& query) { return reply(query); }};
};

}  // namespace

TEST(SipDns, ParsesRecordsAndRefusesBrokenAnswers) {
    FakeDns dns;
    dns.addNaptr("vexa.test", 20, "SIP+D2T", "_sip._tcp.vexa.test");
    dns.addNaptr("vexa.test", 10, "SIP+D2U", "_sip._udp.vexa.test");
    dns.addSrv("_sip._udp.vexa.test", 20, 0, 5070, "b.vexa.test");
    dns.addSrv("_sip._udp.vexa.test", 10, 5, 5080, "a.vexa.test");
    dns.addA("a.vexa.test", "192.0.2.10");

    const std::string naptr = dns.answer(1, "vexa.test", kTypeNaptr);
    std::vector<NaptrRecord> n;
    ASSERT_TRUE(parseNaptrAnswer(reinterpret_cast<const unsigned char*>(naptr.data()), static_cast<int>(naptr.size()), n));
    ASSERT_EQ(2u, n.size());
    EXPECT_EQ("_sip._udp.vexa.test", pickNaptrTarget(n, 17));
    EXPECT_EQ("_sip._tcp.vexa.test", pickNaptrTarget(n, 6));

    const std::string srv = dns.answer(2, "_sip._udp.vexa.test", kTypeSrv);
    std::vector<SrvRecord> s;
    ASSERT_TRUE(parseSrvAnswer(reinterpret_cast<const unsigned char*>(srv.data()), static_cast<int>(srv.size()), s));
    sortSrv(s);
    ASSERT_EQ(2u, s.size());
    EXPECT_EQ("a.vexa.test", s[0].target);
    EXPECT_EQ(5080, s[0].port);

    const std::string a = dns.answer(3, "a.vexa.test", kTypeA);
    std::vector<std::string> ips;
    ASSERT_TRUE(parseAddressAnswer(reinterpret_cast<const unsigned char*>(a.data()), static_cast<int>(a.size()), false, ips));
    ASSERT_EQ(1u, ips.size());
    EXPECT_EQ("192.0.2.10", ips[0]);

    // Every cut of an answer is read safely; none yields a record past the cut.
    for (size_t cut = 0; cut < srv.size(); ++cut) {
        std::vector<SrvRecord> part;
        parseSrvAnswer(reinterpret_cast<const unsigned char*>(srv.data()), static_cast<int>(cut), part);
        EXPECT_LE(part.size(), 2u);
    }
}

TEST(SipDns, ResolvesThroughNaptrSrvAndA) {
    FakeDns dns;
    dns.addNaptr("vexa.test", 10, "SIP+D2U", "_sip._udp.vexa.test");
    dns.addSrv("_sip._udp.vexa.test", 10, 0, 5080, "sip1.vexa.test");
    dns.addA("sip1.vexa.test", "127.0.0.1");
    dns.addSrv("_sip._udp.nonaptr.test", 10, 0, 5090, "sip1.vexa.test");
    dns.addA("plain.test", "127.0.0.1");

    SipResolver r;
    ASSERT_TRUE(r.setNameserver("127.0.0.1", dns.port()));
    r.setNaptrSrv(true);
    std::vector<Endpoint> out;
    ASSERT_EQ(OSIP_SUCCESS, r.resolve("vexa.test", 0, kProtoUdp, true, false, out));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ("127.0.0.1", endpointHost(out[0]));
    EXPECT_EQ(5080, endpointPort(out[0]));
    ASSERT_EQ(OSIP_SUCCESS, r.resolve("nonaptr.test", 0, kProtoUdp, true, false, out));
    EXPECT_EQ(5090, endpointPort(out[0]));
    ASSERT_EQ(OSIP_SUCCESS, r.resolve("plain.test", 0, kProtoUdp, true, false, out));
    EXPECT_EQ(5060, endpointPort(out[0]));
    // A given port skips NAPTR and SRV.
    ASSERT_EQ(OSIP_SUCCESS, r.resolve("sip1.vexa.test", 6000, kProtoUdp, true, false, out));
    EXPECT_EQ(6000, endpointPort(out[0]));
    // Without NAPTR and SRV the host's own address and port 5060 are used.
    r.setNaptrSrv(false);
    EXPECT_NE(OSIP_SUCCESS, r.resolve("vexa.test", 0, kProtoUdp, true, false, out));
    EXPECT_NE(OSIP_SUCCESS, r.resolve("unknown.test", 0, kProtoUdp, true, false, out));
    // Numeric hosts need no look-up; a family we do not listen on is refused.
    ASSERT_EQ(OSIP_SUCCESS, r.resolve("[::1]", 7000, kProtoUdp, true, true, out));
    EXPECT_EQ(AF_INET6, out[0].family());
    EXPECT_NE(OSIP_SUCCESS, r.resolve("::1", 7000, kProtoUdp, true, false, out));
}

TEST(SipDns, RegistersThroughSrvRecords) {
    ASSERT_TRUE(vexatest::haveProgram("sipp"));
    Sipp registrar;
    ASSERT_TRUE(registrar.start("registrar_digest.xml", ""));
    FakeDns dns;
    dns.addNaptr("vexa.test", 10, "SIP+D2U", "_sip._udp.vexa.test");
    dns.addSrv("_sip._udp.vexa.test", 10, 0, registrar.port(), "registrar.vexa.test");
    dns.addA("registrar.vexa.test", "127.0.0.1");

    SipTestAgent a;
    ASSERT_TRUE(a.ok());
    const int naptr = 2;
    ASSERT_EQ(0, eXosip_set_option(a.ctx(), EXOSIP_OPT_DNS_CAPABILITIES, &naptr));
    {
        SipStack* s = stackOf(a.ctx());
        SipLockGuard guard(s->lock);
        ASSERT_TRUE(s->resolver.setNameserver("127.0.0.1", dns.port()));
    }
    osip_message_t* reg = nullptr;
    eXosip_lock(a.ctx());
    const int rid = eXosip_register_build_initial_register(a.ctx(), "sip:alice@vexa.test", "sip:vexa.test", nullptr,
                                                           600, &reg);
    ASSERT_GT(rid, 0);
    eXosip_add_authentication_info(a.ctx(), "alice", "alice", "secret", nullptr, nullptr);
    ASSERT_EQ(0, eXosip_register_send_register(a.ctx(), rid, reg));
    eXosip_unlock(a.ctx());
    EXPECT_TRUE(a.waitFor(EXOSIP_REGISTRATION_SUCCESS)) << registrar.log();
}
