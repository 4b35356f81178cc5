#include "UdpListener.h"

#include <chrono>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kMaxPort = 65535;
constexpr int kMaxEngineDatagram = 16383;
constexpr int kReadBufferBytes = 65536;
constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;
constexpr int kRoomPollMs = 1;

}  // namespace

long long SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

UdpListener::~UdpListener() {
    stop();
    if (socketFd >= 0 && ownsSocket) close(socketFd);
}

void UdpListener::share(int socket) {
    if (socketFd >= 0 && ownsSocket) close(socketFd);
    socketFd = socket;
    ownsSocket = false;
}

bool UdpListener::open(int port, std::string& error) {
    if (port < 1 || port > kMaxPort) {
        error = "bad port " + std::to_string(port);
        return false;
    }
    socketFd = socket(AF_INET, SOCK_DGRAM, 0);
    if (socketFd < 0) {
        error = "cannot open a UDP socket";
        return false;
    }
    // A fast sender may deliver a burst within one period.
    int bytes = kReceiveBufferBytes;
    setsockopt(socketFd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        error = "cannot listen on UDP port " + std::to_string(port);
        close(socketFd);
        socketFd = -1;
        return false;
    }
    return true;
}

void UdpListener::start(Handler handler, int periodMs, bool wakeOnData, Room room) {
    if (socketFd < 0 || thread.joinable()) return;
    stopping = false;
    thread = std::thread([this, handler, periodMs, wakeOnData, room] { run(handler, periodMs, wakeOnData, room); });
}

void UdpListener::stop() {
    stopping = true;
    if (thread.joinable()) thread.join();
}

void UdpListener::run(Handler handler, int periodMs, bool wakeOnData, Room room) {
    auto next = std::chrono::steady_clock::now();
    bool roomLeft = true;
    while (!stopping.load()) {
        if (!roomLeft) {
            // Datagrams wait in the socket: look for room again soon.
            std::this_thread::sleep_for(std::chrono::milliseconds(kRoomPollMs));
        } else if (wakeOnData) {
            pollfd p{socketFd, POLLIN, 0};
            poll(&p, 1, periodMs);
        } else {
            next += std::chrono::milliseconds(periodMs);
            std::this_thread::sleep_until(next);
        }
        roomLeft = drain(handler, room);
    }
}

bool UdpListener::drain(const Handler& handler, const Room& room) {
    if (buffer.size() < kReadBufferBytes) buffer.resize(kReadBufferBytes);
    for (;;) {
        if (room && !room()) return false;
        ssize_t n = recv(socketFd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) return true;
        if (n < 1 || n > kMaxEngineDatagram) {
            dropped.fetch_add(1);
            continue;
        }
        received.fetch_add(1);
        lastArrival.store(SteadyMilliseconds());
        handler(buffer.data(), static_cast<int>(n));
    }
}
