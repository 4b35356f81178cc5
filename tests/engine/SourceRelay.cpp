/*
 * Accepts loopback TCP connections on one thread and gives each relayed one a pump thread that
 * copies bytes between client and server. The constructor binds, listens and starts the accept
 * loop, which either hands a socket to relay() or parks it in held. The pumps share the atomic
 * switches, read afresh on each pass, and closedAt, which the mutex guards. Destruction clears
 * running, and the loops see that between polls.
 */
#include "SourceRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace shouttest {

namespace {

// Bounds how long an idle loop takes to notice a changed switch or the end of the object.
constexpr int kPollMs = 20;
constexpr int kBacklog = 16;

int connectToServer(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// send() may take only part of the data, so this loops until all is out; MSG_NOSIGNAL turns a
// closed peer into a false return instead of a SIGPIPE that would end the process.
bool sendAll(int s, const char* data, ssize_t length) {
    while (length > 0) {
        const ssize_t n = send(s, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        length -= n;
    }
    return true;
}

}  // namespace

struct SourceRelay::Link {
    int client = -1;
    int server = -1;
    std::thread pump;
};

SourceRelay::SourceRelay(int port, Mode m, int listenSocket) : serverPort(port), mode(m), listener(listenSocket) {
    if (listener < 0) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(listener);
            listener = -1;
        }
    }
    const int buffer = kReceiveBuffer;
    // Set before listen() so that accepted sockets inherit the size.
    if (listener >= 0) setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (listener < 0 || listen(listener, kBacklog) != 0) {
        if (listener >= 0) close(listener);
        listener = -1;
        return;
    }
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &size);
    listenPort = ntohs(bound.sin_port);
    acceptor = std::thread([this] { acceptLoop(); });
}

// The acceptor is joined first because it alone adds to links and held; after that both can be
// walked without the lock.
SourceRelay::~SourceRelay() {
    running = false;
    if (acceptor.joinable()) acceptor.join();
    for (auto& link : links) {
        if (link->pump.joinable()) link->pump.join();
    }
    for (int s : held) close(s);
    if (listener >= 0) close(listener);
}

std::chrono::steady_clock::time_point SourceRelay::serverClosedAt() const {
    std::lock_guard<std::mutex> guard(lock);
    return closedAt;
}

void SourceRelay::acceptLoop() {
    while (running) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0) continue;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Counts held connections too: in OneConnection mode the first gives 1 and is relayed, the
        // second gives 2 and is held.
        const int count = ++acceptedCount;
        if (mode == Mode::OneConnection && count > 1) {
            // Taken and never answered.
            std::lock_guard<std::mutex> guard(lock);
            held.push_back(client);
            continue;
        }
        auto link = std::make_unique<Link>();
        link->client = client;
        // The pointer stays valid when links grows, as the vector moves only the unique_ptr, not
        // the Link.
        Link* raw = link.get();
        std::lock_guard<std::mutex> guard(lock);
        links.push_back(std::move(link));
        raw->pump = std::thread([this, raw] { relay(raw); });
    }
}

void SourceRelay::relay(Link* link) {
    link->server = connectToServer(serverPort);
    char buffer[16384];
    bool open = link->server >= 0;
    while (running && open) {
        // With reading off the client's event mask is 0, yet poll() still reports POLLHUP and
        // POLLERR, so a broken client connection ends the relay.
        pollfd p[2] = {{link->client, static_cast<short>(reading ? POLLIN : 0), 0}, {link->server, POLLIN, 0}};
        if (poll(p, 2, kPollMs) <= 0) continue;
        if (p[0].revents & POLLIN) {
            const ssize_t n = recv(link->client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            if (forwarding && !sendAll(link->server, buffer, n)) break;
        } else if (p[0].revents & (POLLHUP | POLLERR)) {
            break;
        }
        if (p[1].revents) {
            const ssize_t n = recv(link->server, buffer, sizeof buffer, 0);
            if (n <= 0) {
                std::lock_guard<std::mutex> guard(lock);
                // With several relayed connections the latest close overwrites earlier ones.
                closedAt = std::chrono::steady_clock::now();
                open = false;
            } else if (!sendAll(link->client, buffer, n)) {
                break;
            }
        }
    }
    // Either side's close (or the relay's end) reaches the other.
    if (link->server >= 0) close(link->server);
    close(link->client);
}

}  // namespace shouttest
