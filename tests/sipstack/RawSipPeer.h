// A SIP peer made of one UDP socket on loopback: the test writes every
// message itself and sees every datagram the layer sends back. It sends to
// the layer on 127.0.0.1.
#pragma once

#include <string>
#include <vector>

namespace siptest {

class RawSipPeer {
public:
    // On a loopback address (127.0.0.1 unless another is given).
    explicit RawSipPeer(const char* address = "127.0.0.1");
    ~RawSipPeer();
    RawSipPeer(const RawSipPeer&) = delete;
    RawSipPeer& operator=(const RawSipPeer&) = delete;

    int port() const { return port_; }
    bool send(const std::string& text, int toPort);
    // Every datagram that arrives within the time.
    std::vector<std::string> collect(int ms);
    // The first datagram within the time whose first line starts with
    // prefix and whose CSeq names the method; the others are skipped.
    // Empty when none came.
    std::string waitFor(const std::string& prefix, const std::string& method, int ms = 10000);
    // Sends a request and sends it again every T1 (500 ms), as a peer does
    // over UDP, until an answer whose first line starts with prefix comes
    // for the method (as waitFor); that answer, empty when none came within
    // the time.
    std::string sendUntil(const std::string& text, int toPort, const std::string& prefix, const std::string& method,
                          int ms = 10000);

private:
    int fd_ = -1;
    int port_ = 0;
};

// The value of a header as libosip2 writes it ("Name: value"), empty when
// the message has none.
std::string headerValue(const std::string& message, const std::string& name);

// A request from a caller at callerPort to the layer at ourPort, in the call
// "raw-call@127.0.0.1" with the caller's tag "caller1".
std::string rawRequest(const std::string& method, int cseq, const std::string& to, int callerPort, int ourPort,
                       const std::string& branch, const std::string& body = {});

// An answer to a request the layer sent: its Via, From, Call-ID and CSeq, its
// To with toTag added when it has none, and a Contact at contactPort.
std::string rawAnswer(const std::string& request, int status, const std::string& toTag, int contactPort,
                      const std::string& body = {});

// A raw TCP connection from the test to the layer at 127.0.0.1:port; -1
// when it could not be opened. The caller closes it.
int connectTcp(int port);
// The local port of a socket.
int socketPort(int fd);

}  // namespace siptest
