// A TCP connection that keeps a message half sent is closed by the layer at
// its deadline: ten seconds after the message's first bytes, whether the
// rest never comes or comes one byte a second (a trickle does not move the
// deadline). That holds for a later message as for the first: a caller's
// connection that delivered a whole OPTIONS (and had its 200) and then
// begins a second request, and a connection the layer opened itself to
// register, on which the registrar (a raw TCP socket of the test) answers
// the REGISTER and then begins a request. The close is seen as the end of
// the test's socket; it must come no sooner than 9.5 s and no later than
// 11.5 s after the half message went.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include "RawCall.h"
#include "RawSipPeer.h"
#include "SipStatus.h"
#include "SipTestAgent.h"
#include "WaitUntil.h"

using namespace siptest;

namespace {

using Clock = std::chrono::steady_clock;

// Bound for an answer on a loaded machine.
constexpr int kWithinMs = 5000;
// The close, counted from the half message: the layer's deadline is 10 s
// after the message's first bytes; these bounds leave room for a loaded
// machine on either side and still tell a deadline that is missed, moved
// or never kept.
constexpr int kNoSoonerMs = 9500;
constexpr int kNoLaterMs = 11500;
// A connection still open this long after its half message is reported
// with its time (or as never closed).
constexpr int kGiveUpMs = 16000;
// The half messages of a test go this far apart, so that deadlines that
// were kept only at a check every few seconds could not all land near
// their time.
constexpr int kStaggerMs = 2500;
// The pace of a connection that trickles the rest of its message.
constexpr int kTrickleMs = 1000;
constexpr int kLookMs = 20;
constexpr size_t kReadBytes = 4096;
constexpr int kRegistrarBacklog = 4;
constexpr int kRegisterExpires = 600;  // seconds

// What a slow sender writes, a byte at a time, after its half message: a
// header that never ends the header block.
const std::string kTrickle = "Subject: slowly written\r\n";

long long msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

bool sendAll(int fd, const std::string& text) {
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// The start of a request: its start line and first headers, never the
// blank line that ends them.
std::string halfOf(const std::string& request) { return request.substr(0, request.find("\r\nCall-ID:") + 2); }

// A connection whose half message the test sends and whose close it times.
struct Watched {
    const char* what;
    int fd;
    std::string half;
    bool trickles;
    Clock::time_point halfSent{};
    Clock::time_point closed{};
    size_t trickled = 0;
    Clock::time_point nextByte{};
};

// Sends each connection's half message, the first at once and each next
// kStaggerMs after the one before; a trickling one then sends a byte of
// kTrickle every kTrickleMs. Notes when each connection ends (or fails),
// until all have or kGiveUpMs passed since the last half message.
void sendHalvesAndWatch(std::vector<Watched>& watched) {
    const Clock::time_point start = Clock::now();
    const Clock::time_point giveUp =
        start + std::chrono::milliseconds(kStaggerMs * static_cast<int>(watched.size() - 1) + kGiveUpMs);
    std::vector<pollfd> polls;
    while (Clock::now() < giveUp) {
        const Clock::time_point now = Clock::now();
        polls.clear();
        for (size_t i = 0; i < watched.size(); ++i) {
            Watched& w = watched[i];
            if (w.closed != Clock::time_point{}) continue;
            const Clock::time_point due = start + std::chrono::milliseconds(kStaggerMs * static_cast<int>(i));
            if (w.halfSent == Clock::time_point{} && now >= due) {
                EXPECT_TRUE(sendAll(w.fd, w.half)) << w.what;
                w.halfSent = Clock::now();
                w.nextByte = w.halfSent + std::chrono::milliseconds(kTrickleMs);
            }
            if (w.trickles && w.halfSent != Clock::time_point{} && now >= w.nextByte) {
                send(w.fd, &kTrickle[w.trickled++ % kTrickle.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                w.nextByte += std::chrono::milliseconds(kTrickleMs);
            }
            polls.push_back({w.fd, POLLIN, 0});
        }
        if (polls.empty()) return;
        poll(polls.data(), polls.size(), kLookMs);
        for (const pollfd& p : polls) {
            if (p.revents == 0) continue;
            char sink[kReadBytes];
            const ssize_t n = recv(p.fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) continue;
            for (Watched& w : watched)
                if (w.fd == p.fd) w.closed = Clock::now();
        }
    }
}

void expectClosedAtTheDeadline(const std::vector<Watched>& watched) {
    for (const Watched& w : watched) {
        SCOPED_TRACE(w.what);
        ASSERT_NE(Clock::time_point{}, w.halfSent) << "closed before its half message went";
        if (w.closed == Clock::time_point{}) {
            ADD_FAILURE() << "still open " << kGiveUpMs << " ms after the half message";
            continue;
        }
        const long long ms = msBetween(w.halfSent, w.closed);
        EXPECT_GE(ms, kNoSoonerMs) << "closed " << ms << " ms after the half message";
        EXPECT_LE(ms, kNoLaterMs) << "closed " << ms << " ms after the half message";
    }
}

// The whole of what came on the connection until it holds text (empty
// when it does not within the time).
std::string readUntil(int fd, const std::string& text, int ms) {
    std::string got;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (got.find(text) == std::string::npos) {
        const long long left = msBetween(Clock::now(), end);
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) return {};
        char buf[kReadBytes];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return {};
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// A registrar of the test's own on a TCP socket on loopback: it takes the
// one connection the layer opens to it, answers the REGISTER that comes on
// it with 200 (the binding granted for kRegisterExpires) and stays quiet
// after that. Runs in steps on the test's thread.
class TcpRegistrar {
public:
    TcpRegistrar() {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &me.sin_addr);
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0 ||
            listen(listen_, kRegistrarBacklog) != 0)
            return;
        port_ = socketPort(listen_);
    }
    ~TcpRegistrar() {
        if (connection_ >= 0) close(connection_);
        if (listen_ >= 0) close(listen_);
    }
    TcpRegistrar(const TcpRegistrar&) = delete;
    TcpRegistrar& operator=(const TcpRegistrar&) = delete;

    int port() const { return port_; }
    int connection() const { return connection_; }

    // One step without waiting: accepts the connection, reads what came on
    // it and answers a whole REGISTER. True once it was answered.
    bool serve() {
        if (answered_) return true;
        if (connection_ < 0) connection_ = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection_ < 0) return false;
        char buf[kReadBytes];
        const ssize_t n = recv(connection_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) in_.append(buf, static_cast<size_t>(n));
        if (in_.compare(0, 9, "REGISTER ") != 0 || in_.find("\r\n\r\n") == std::string::npos) return false;
        const std::string ok = "SIP/2.0 200 OK\r\nVia: " + headerValue(in_, "Via") + "\r\nFrom: " +
                               headerValue(in_, "From") + "\r\nTo: " + headerValue(in_, "To") +
                               ";tag=registrar\r\nCall-ID: " + headerValue(in_, "Call-ID") + "\r\nCSeq: " +
                               headerValue(in_, "CSeq") + "\r\nContact: " + headerValue(in_, "Contact") +
                               ";expires=" + std::to_string(kRegisterExpires) + "\r\nContent-Length: 0\r\n\r\n";
        answered_ = sendAll(connection_, ok);
        return answered_;
    }

private:
    int listen_ = -1;
    int port_ = 0;
    int connection_ = -1;
    std::string in_;
    bool answered_ = false;
};

struct Case {
    const char* what;
    bool trickles;
};

const Case kCases[] = {
    {"the rest never comes", false},
    {"the rest comes a byte a second", true},
};

}  // namespace

TEST(SipConnectionDeadline, ACallersSecondMessageLeftHalfSentClosesItsConnectionAtTheDeadline) {
    SipTestAgent a(6);
    ASSERT_TRUE(a.ok());
    const std::string to = "<sip:vexa@127.0.0.1:" + std::to_string(a.port()) + ">";
    std::vector<Watched> watched;
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int fd = connectTcp(a.port());
        ASSERT_GE(fd, 0);
        ++n;
        const std::string callId = "deadline" + std::to_string(n) + "@127.0.0.1";
        const auto request = [&](int cseq) {
            const std::string branch = "z9hG4bKdeadline" + std::to_string(n) + "x" + std::to_string(cseq);
            std::string text = withCallId(rawRequest("OPTIONS", cseq, to, socketPort(fd), a.port(), branch), callId);
            return text.replace(text.find("SIP/2.0/UDP"), 11, "SIP/2.0/TCP");
        };
        ASSERT_TRUE(sendAll(fd, request(1)));
        Event asked = a.waitFor(EXOSIP_MESSAGE_NEW, kWithinMs);
        ASSERT_TRUE(asked);
        eXosip_lock(a.ctx());
        EXPECT_EQ(0, eXosip_options_send_answer(a.ctx(), asked->tid, sipstack::kStatusOk, nullptr));
        eXosip_unlock(a.ctx());
        ASSERT_FALSE(readUntil(fd, "SIP/2.0 200 ", kWithinMs).empty()) << "the first request was answered";
        watched.push_back(Watched{c.what, fd, halfOf(request(2)), c.trickles});
    }

    sendHalvesAndWatch(watched);
    expectClosedAtTheDeadline(watched);
    for (const Watched& w : watched) close(w.fd);
}

TEST(SipConnectionDeadline, AHalfMessageOnOurOwnConnectionClosesItAtTheDeadline) {
    SipTestAgent a(6);
    ASSERT_TRUE(a.ok());
    std::array<TcpRegistrar, std::size(kCases)> registrars;
    for (size_t i = 0; i < registrars.size(); ++i) {
        ASSERT_GT(registrars[i].port(), 0);
        const std::string user = "deadline" + std::to_string(i);
        ASSERT_GT(startRegistration(a, "sip:127.0.0.1:" + std::to_string(registrars[i].port()) + ";transport=tcp",
                                    "secret", kRegisterExpires, user.c_str()),
                  0);
    }
    const auto registered = [&] {
        return static_cast<size_t>(std::count(a.seen().begin(), a.seen().end(), EXOSIP_REGISTRATION_SUCCESS));
    };
    ASSERT_TRUE(vexatest::waitUntil(
        [&] {
            a.pump(kLookMs);
            bool all = true;
            for (TcpRegistrar& r : registrars) all = r.serve() && all;
            return all && registered() == registrars.size();
        },
        kWithinMs, 0))
        << registered() << " registrations went through";

    std::vector<Watched> watched;
    for (size_t i = 0; i < registrars.size(); ++i) {
        const std::string half = "OPTIONS sip:deadline" + std::to_string(i) + "@127.0.0.1:" + std::to_string(a.port()) +
                                 " SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:" + std::to_string(registrars[i].port()) +
                                 ";branch=z9hG4bKregistrarhalf\r\nMax-Forwards: 70\r\n";
        watched.push_back(Watched{kCases[i].what, registrars[i].connection(), half, kCases[i].trickles});
    }
    sendHalvesAndWatch(watched);
    expectClosedAtTheDeadline(watched);
}
