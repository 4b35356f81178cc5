// The STUN client: server names, messages, the classification, and real
// runs against stund on 127.0.0.1 with 127.0.0.2 as its second address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cstddef>
#include <chrono>
#include <netinet/in.h>
#include <unistd.h>

#include "PeerProcess.h"
#include "StunClient.h"
#include "StunMessage.h"
#include "StunNatDetect.h"

using namespace stun;

namespace {

constexpr uint32_t kLoopback = 0x7f000001;
constexpr uint32_t kLoopback2 = 0x7f000002;
// The client bounds each call at about 1.5 s; this leaves room for a loaded machine.
constexpr auto kGenerousBound = std::chrono::seconds(5);

class Stund {
public:
    ~Stund() { process_.stop(2000); }
    bool start() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = vexatest::freePort(vexatest::Proto::Udp);
            otherPort_ = vexatest::freePort(vexatest::Proto::Udp);
            if (port_ == otherPort_) continue;
            dir_ = vexatest::makeTempDir("vexa-stund");
            if (!process_.start({"stund", "-h", "127.0.0.1", "-a", "127.0.0.2", "-p", std::to_string(port_), "-o",
                                 std::to_string(otherPort_)},
                                dir_ + "/stund.log"))
                return false;
            if (vexatest::waitForPort(port_, vexatest::Proto::Udp, 5000) && process_.running()) return true;
            process_.stop(1000);
        }
        return false;
    }
    StunAddress4 address() const { return StunAddress4{static_cast<uint16_t>(port_), kLoopback}; }
    int otherPort() const { return otherPort_; }

private:
    vexatest::PeerProcess process_;
    std::string dir_;
    int port_ = 0;
    int otherPort_ = 0;
};

std::vector<uint8_t> response(const TransactionId& id, const std::vector<uint8_t>& attributes) {
    // Sized whole at once: growing it by inserting ranges makes GCC 12 warn
    // about a write out of bounds.
    std::vector<uint8_t> out(4 + id.size() + attributes.size());
    out[0] = 0x01;
    out[1] = 0x01;
    out[2] = static_cast<uint8_t>(attributes.size() >> 8);
    out[3] = static_cast<uint8_t>(attributes.size());
    std::copy(id.begin(), id.end(), out.begin() + 4);
    std::copy(attributes.begin(), attributes.end(), out.begin() + 4 + static_cast<std::ptrdiff_t>(id.size()));
    return out;
}

std::vector<uint8_t> addressAttribute(uint16_t type, uint16_t port, uint32_t addr) {
    return {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0, 8, 0, 1,
            static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port), static_cast<uint8_t>(addr >> 24),
            static_cast<uint8_t>(addr >> 16), static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)};
}

}  // namespace

TEST(Stun, ParsesServerNames) {
    StunAddress4 a{};
    ASSERT_TRUE(stunParseServerName("127.0.0.1", &a));
    EXPECT_EQ(kLoopback, a.addr);
    EXPECT_EQ(3478, a.port);
    ASSERT_TRUE(stunParseServerName("127.0.0.2:19302", &a));
    EXPECT_EQ(kLoopback2, a.addr);
    EXPECT_EQ(19302, a.port);
    ASSERT_TRUE(stunParseServerName("localhost:3479", &a));
    EXPECT_EQ(kLoopback, a.addr);
    const char* bad[] = {"", ":3478", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:12x",
                         "no-such-host.invalid", "::1", "[::1]:3478"};
    for (const char* name : bad) EXPECT_FALSE(stunParseServerName(name, &a)) << name;
    EXPECT_FALSE(stunParseServerName(nullptr, &a));
    EXPECT_FALSE(stunParseServerName("127.0.0.1", nullptr));
    const std::string longName(300, 'a');
    EXPECT_FALSE(stunParseServerName(longName.c_str(), &a));
}

TEST(Stun, BuildsRequestsAndReadsResponses) {
    const TransactionId id = newTransactionId();
    const auto plain = bindingRequest(id, 0);
    ASSERT_EQ(20u, plain.size());
    EXPECT_EQ(0x00, plain[0]);
    EXPECT_EQ(0x01, plain[1]);
    const auto change = bindingRequest(id, kChangeIp | kChangePort);
    ASSERT_EQ(28u, change.size());
    EXPECT_EQ(8, change[3]);
    EXPECT_EQ(0x03, change[21]);  // CHANGE-REQUEST
    EXPECT_EQ(0x06, change[27]);

    auto attrs = addressAttribute(0x0001, 40000, 0xc0000201);
    const auto changed = addressAttribute(0x0005, 3479, kLoopback2);
    attrs.insert(attrs.end(), changed.begin(), changed.end());
    const auto good = response(id, attrs);
    BindingResponse r;
    ASSERT_TRUE(parseBindingResponse(good.data(), good.size(), id, r));
    EXPECT_EQ(40000, r.mapped.port);
    EXPECT_EQ(0xc0000201u, r.mapped.addr);
    ASSERT_TRUE(r.hasChanged);
    EXPECT_EQ(kLoopback2, r.changed.addr);

    // Another transaction, every truncation, a lying length, no mapped address.
    const TransactionId other = newTransactionId();
    EXPECT_FALSE(parseBindingResponse(good.data(), good.size(), other, r));
    for (size_t cut = 0; cut < good.size(); ++cut) EXPECT_FALSE(parseBindingResponse(good.data(), cut, id, r)) << cut;
    auto lying = good;
    lying[23] = 0xff;  // first attribute claims 255 bytes
    EXPECT_FALSE(parseBindingResponse(lying.data(), lying.size(), id, r));
    const auto empty = response(id, {});
    EXPECT_FALSE(parseBindingResponse(empty.data(), empty.size(), id, r));
    EXPECT_TRUE(isOwnRequest(plain.data(), plain.size(), id));
    EXPECT_FALSE(isOwnRequest(plain.data(), plain.size(), other));
}

TEST(Stun, ClassifiesAfterRfc3489) {
    struct Case {
        NatObservations o;
        NatType expected;
    };
    auto obs = [](bool i, bool unreachable, bool local, bool ii, bool iOther, bool same, bool iii) {
        NatObservations o;
        o.testI = i;
        o.unreachable = unreachable;
        o.mappedIsLocal = local;
        o.testII = ii;
        o.testIOther = iOther;
        o.sameMapping = same;
        o.testIII = iii;
        return o;
    };
    const Case cases[] = {
        {obs(false, false, false, false, false, false, false), StunTypeBlocked},
        {obs(false, true, false, false, false, false, false), StunTypeFailure},
        {obs(true, false, true, true, false, false, false), StunTypeOpen},
        {obs(true, false, true, false, false, false, false), StunTypeSymFirewall},
        {obs(true, false, false, true, false, false, false), StunTypeConeNat},
        {obs(true, false, false, false, false, false, false), StunTypeUnknown},
        {obs(true, false, false, false, true, false, false), StunTypeSymNat},
        {obs(true, false, false, false, true, true, true), StunTypeRestrictedNat},
        {obs(true, false, false, false, true, true, false), StunTypePortRestrictedNat},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, classifyNat(c.o));
}

TEST(Stun, StundOnLoopbackIsOpenInternet) {
    ASSERT_TRUE(vexatest::haveProgram("stund"));
    Stund server;
    ASSERT_TRUE(server.start());
    bool preserved = false, hairpin = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(StunTypeOpen, stunNatType(server.address(), &preserved, &hairpin, 0, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kGenerousBound);
    EXPECT_TRUE(preserved);
    EXPECT_TRUE(hairpin);
}

TEST(Stun, ReportsTheMappedAddressOfASourcePort) {
    ASSERT_TRUE(vexatest::haveProgram("stund"));
    Stund server;
    ASSERT_TRUE(server.start());
    const int srcPort = vexatest::freePort(vexatest::Proto::Udp);
    StunAddress4 mapped{}, changed{};
    ASSERT_EQ(0, stunTest(server.address(), 1, srcPort, &mapped, &changed));
    EXPECT_EQ(kLoopback, mapped.addr);
    EXPECT_EQ(srcPort, mapped.port);
    EXPECT_EQ(kLoopback2, changed.addr);
    EXPECT_EQ(server.otherPort(), changed.port);
    // Test II is answered from the other address as well.
    EXPECT_EQ(0, stunTest(server.address(), 2, 0, &mapped, &changed));
    EXPECT_EQ(-1, stunTest(server.address(), 9, 0, &mapped, &changed));
}

TEST(Stun, UnreachableServerFailsWithinTheBound) {
    const int closedPort = vexatest::freePort(vexatest::Proto::Udp);
    const StunAddress4 nobody{static_cast<uint16_t>(closedPort), kLoopback};
    bool preserved = true, hairpin = true;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(StunTypeFailure, stunNatType(nobody, &preserved, &hairpin, 0, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kGenerousBound);
    EXPECT_FALSE(preserved);
    EXPECT_FALSE(hairpin);
    StunAddress4 mapped{1, 1}, changed{1, 1};
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, stunTest(nobody, 1, 0, &mapped, &changed));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kGenerousBound);
    EXPECT_EQ(0u, mapped.addr);
}

TEST(Stun, SilentServerMeansBlocked) {
    // A socket that takes the requests and never answers.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const StunAddress4 silent{ntohs(a.sin_port), kLoopback};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(StunTypeBlocked, stunNatType(silent, nullptr, nullptr, 0, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kGenerousBound);
    close(fd);
}
