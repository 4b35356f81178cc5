// Small shared types of the SIP layer: time, peer addresses and owning
// pointers for libosip2 objects.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>

#include "eXosip2.h"

namespace sipstack {

// The stack's clock for every timer: the monotonic clock, plus an offset that
// only tests move, to reach timers that lie minutes or hours away (a refresh
// of a registration granted for an hour). Safe from any thread.
struct Clock {
    using duration = std::chrono::steady_clock::duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock, duration>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
    // Moves every later reading of now() forward by the amount. Tests only.
    static void advanceForTesting(duration amount) noexcept;
};
using TimePoint = Clock::time_point;
using Millis = std::chrono::milliseconds;

// T1 and T2 of RFC 3261 in milliseconds.
constexpr int kT1Ms = 500;
constexpr int kT2Ms = 4000;
// How long a transaction waits for retransmissions over UDP (64*T1: Timers
// B, F, H and J).
constexpr auto kTransactionWait = Millis(64 * kT1Ms);

constexpr int kProtoUdp = 17;  // IPPROTO_UDP
constexpr int kProtoTcp = 6;   // IPPROTO_TCP
constexpr int kDefaultSipPort = 5060;
constexpr int kMaxPort = 65535;  // the largest UDP or TCP port number

// Where a message goes or came from. connId names the TCP connection (0 none).
struct Endpoint {
    sockaddr_storage addr{};
    socklen_t len = 0;
    int proto = kProtoUdp;
    int connId = 0;

    bool valid() const { return len > 0; }
    int family() const { return addr.ss_family; }
};

// Numeric host text and port of an endpoint.
std::string endpointHost(const Endpoint& ep);
int endpointPort(const Endpoint& ep);
bool sameAddress(const Endpoint& a, const Endpoint& b);
// Fills ep from a numeric IPv4 or IPv6 text; false when it is not numeric.
bool endpointFromNumeric(const std::string& host, int port, int proto, Endpoint& ep);

struct MessageDeleter {
    void operator()(osip_message_t* m) const { osip_message_free(m); }
};
using MessagePtr = std::unique_ptr<osip_message_t, MessageDeleter>;

struct DialogDeleter {
    void operator()(osip_dialog_t* d) const { osip_dialog_free(d); }
};
using DialogPtr = std::unique_ptr<osip_dialog_t, DialogDeleter>;

// A copy of a message, or null.
MessagePtr cloneMessage(const osip_message_t* m);

// libosip2 allocates its texts with osip_malloc; this frees them.
struct OsipStringDeleter {
    void operator()(char* p) const { osip_free(p); }
};
using OsipString = std::unique_ptr<char, OsipStringDeleter>;

}  // namespace sipstack
