// nginx on 127.0.0.1 and a free port, with TLS and HTTP/2 offered (ALPN),
// standing in for the archive web service under "/svc/": fixed answers to
// the log-in (id "L1"), definitions, history and transaction id ("T1") GETs,
// "<Ok/>" to every upload POST and "Stored" to the registration POST.
// Upload bodies are read whole (into memory) before the answer goes out,
// then dropped. Every request is logged with its protocol,
// body length and connection, so tests and benchmarks can see how a client
// spoke. Started by PID as root (its workers stay root: they only answer);
// stopped when the object goes.
#pragma once

#include <string>
#include <vector>

#include "PeerProcess.h"

namespace vexatest {

class NginxArchivePeer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string protocol;  // "HTTP/1.1", "HTTP/2.0"
        long long length = 0;  // body bytes announced; 0 without a body
        long long connection = 0;
        int status = 0;
    };

    // dir: a folder of its own for configuration, logs and temporary files;
    // certificate and key: PEM files of the server.
    bool start(const std::string& dir, const std::string& certificate, const std::string& key);
    void stop() { process_.stop(); }
    int port() const { return port_; }
    // The service's base address, ending in "/svc/".
    std::string base() const;
    // Requests since the start or the last clearLog(), in order.
    std::vector<Request> requests() const;
    void clearLog();
    std::string errorLog() const;

private:
    PeerProcess process_;
    std::string dir_;
    int port_ = 0;
};

}  // namespace vexatest
