/*
 * Writes SIP messages as plain text, exchanges them over a loopback UDP socket and picks header
 * values out of what comes back. rawRequest builds a request from its arguments, while rawAnswer
 * copies the headers that tie an answer to its request out of the request itself. Received
 * datagrams are taken from the socket's queue by collect and waitFor, and sendUntil repeats a send
 * around waitFor. What one of these calls reads or skips is gone for the next, so tests must wait
 * for messages in the order they arrive.
 */
#include "RawSipPeer.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace siptest {

namespace {

constexpr const char* kCallId = "raw-call@127.0.0.1";
constexpr long long kT1Ms = 500;  // RFC 3261's T1: a request goes again until answered

// Ends the header section as well as adding the body, so it has to come last in a message. An
// empty body still gives "Content-Length: 0" and the blank line.
std::string contentLines(const std::string& body) {
    std::string lines;
    if (!body.empty()) lines += "Content-Type: application/sdp\r\n";
    return lines + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

RawSipPeer::RawSipPeer(const char* address) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    inet_pton(AF_INET, address, &me.sin_addr);
    // The port in me is still 0, so the system picks a free one and getsockname reads it back. If
    // the socket or the bind fails, port_ stays 0.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) return;
    socklen_t len = sizeof me;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &len);
    port_ = ntohs(me.sin_port);
}

RawSipPeer::~RawSipPeer() {
    if (fd_ >= 0) close(fd_);
}

bool RawSipPeer::send(const std::string& text, int toPort) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(toPort));
    return sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(text.size());
}

std::vector<std::string> RawSipPeer::collect(int ms) {
    std::vector<std::string> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // The time left is worked out anew on each pass, so a steady stream of datagrams cannot
        // stretch the wait beyond ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) return got;
        char buf[8192];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n > 0) got.emplace_back(buf, static_cast<size_t>(n));
    }
}

std::string RawSipPeer::waitFor(const std::string& prefix, const std::string& method, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) return {};
        char buf[8192];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        // An empty datagram or a failed read is passed over; the deadline still ends the loop.
        if (n <= 0) continue;
        const std::string m(buf, static_cast<size_t>(n));
        const std::string cseq = headerValue(m, "CSeq");
        const size_t blank = cseq.find(' ');
        // The method is compared whole, after the blank: "1 INVITE" gives "INVITE". This tells a
        // 200 to a BYE from a 200 to an INVITE, whose first lines can be the same.
        if (m.compare(0, prefix.size(), prefix) == 0 && blank != std::string::npos && cseq.substr(blank + 1) == method)
            return m;
    }
}

std::string RawSipPeer::sendUntil(const std::string& text, int toPort, const std::string& prefix,
                                  const std::string& method, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (!send(text, toPort)) return {};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // The last wait is cut to the time left: with ms at 1200 and no answer, the text goes out
        // at about 0, 500 and 1000, and the last wait is 200. The same text each time keeps branch
        // and CSeq, which makes it a retransmission and not a new request.
        const std::string answer = waitFor(prefix, method, static_cast<int>(std::min<long long>(kT1Ms, left.count())));
        if (!answer.empty()) return answer;
    }
    return {};
}

std::string headerValue(const std::string& message, const std::string& name) {
    // The leading line break ties the name to the start of a line, so it cannot match in the
    // middle of another header.
    const std::string key = "\r\n" + name + ": ";
    const size_t start = message.find(key);
    const size_t headerEnd = message.find("\r\n\r\n");
    // A match past the blank line belongs to the body and does not count.
    if (start == std::string::npos || start >= headerEnd) return {};
    const size_t value = start + key.size();
    return message.substr(value, message.find("\r\n", value) - value);
}

std::string rawRequest(const std::string& method, int cseq, const std::string& to, int callerPort, int ourPort,
                       const std::string& branch, const std::string& body) {
    const std::string caller = "127.0.0.1:" + std::to_string(callerPort);
    return method + " sip:vexa@127.0.0.1:" + std::to_string(ourPort) + " SIP/2.0\r\nVia: SIP/2.0/UDP " + caller +
           ";branch=" + branch + "\r\nFrom: <sip:caller@" + caller + ">;tag=caller1\r\nTo: " + to +
           "\r\nCall-ID: " + kCallId + "\r\nCSeq: " + std::to_string(cseq) + " " + method +
           "\r\nContact: <sip:caller@" + caller + ">\r\nMax-Forwards: 70\r\n" + contentLines(body);
}

std::string rawAnswer(const std::string& request, int status, const std::string& toTag, int contactPort,
                      const std::string& body) {
    std::string to = headerValue(request, "To");
    // A request within a dialog already carries a tag in its To, which is kept; toTag then goes
    // unused.
    if (to.find(";tag=") == std::string::npos) to += ";tag=" + toTag;
    return "SIP/2.0 " + std::to_string(status) + " Answer\r\nVia: " + headerValue(request, "Via") +
           "\r\nFrom: " + headerValue(request, "From") + "\r\nTo: " + to + "\r\nCall-ID: " +
           headerValue(request, "Call-ID") + "\r\nCSeq: " + headerValue(request, "CSeq") +
           "\r\nContact: <sip:caller@127.0.0.1:" + std::to_string(contactPort) + ">\r\n" + contentLines(body);
}

int connectTcp(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int socketPort(int fd) {
    sockaddr_in me{};
    socklen_t len = sizeof me;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&me), &len) != 0) return 0;
    return ntohs(me.sin_port);
}

}  // namespace siptest
