// One UDP socket of the driver: a destination given as HOST:PORT ("[v6
// address]:PORT" for IPv6), or a socket bound to a local port that sends
// to a peer set later (a SIP call's media, whose port the receive thread
// also reads).
// Its name stays apart from the controller's socket records: both are
// linked into this program, and two classes of one name would share one
// out-of-line destructor.
#pragma once

#include <cstdint>
#include <string>

#include <sys/socket.h>

class DriverSocket {
public:
    DriverSocket() = default;
    ~DriverSocket();
    DriverSocket(const DriverSocket&) = delete;
    DriverSocket& operator=(const DriverSocket&) = delete;

    // Resolves the address and opens a socket; false with a reason.
    bool open(const std::string& hostAndPort, std::string& error);
    // Opens an IPv4 socket bound to address:port (port 0: a free one).
    bool bindLocal(const std::string& address, int port, std::string& error);
    // Where send goes from now on; set it before the socket is shared.
    bool setPeer(const std::string& host, int port, std::string& error);
    int localPort() const;
    int descriptor() const { return socketFd; }
    // Sends one datagram; false when the system refused it.
    bool send(const uint8_t* datagram, int length);

private:
    int socketFd = -1;
    sockaddr_storage address{};
    socklen_t addressLength = 0;
};

// Splits "host:port" or "[v6]:port"; false for a malformed text.
bool SplitHostPort(const std::string& text, std::string& host, int& port);
