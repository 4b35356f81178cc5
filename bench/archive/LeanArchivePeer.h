// A lean HTTPS stand-in for the archive web service, so that the benchmark
// measures the client and not the service: HTTP/1.1 with keep-alive on
// 127.0.0.1 (OpenSSL, certificate and key from PEM files), fixed answers to
// the service's few GETs (log-in "L1", empty definitions and history,
// transaction "T1") and to the registration POST, and "<Ok/>" to every
// upload POST once its whole body has been read. Bodies are counted, never
// stored or parsed; "Expect: 100-continue" is answered at once.
//
// Threads: one accepting thread and one thread per connection, all owned;
// the counters are read from any thread.
// Lifetime: serves from start() until stop() or destruction, which close
// every connection and join every thread.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class LeanArchivePeer {
public:
    LeanArchivePeer() = default;
    ~LeanArchivePeer();
    LeanArchivePeer(const LeanArchivePeer&) = delete;
    LeanArchivePeer& operator=(const LeanArchivePeer&) = delete;

    // Listens on a free port of 127.0.0.1; false (with the reason in
    // error()) when the certificate, key or socket can not be set up.
    bool start(const std::string& certificatePem, const std::string& keyPem);
    void stop();
    int port() const { return port_; }
    const std::string& error() const { return error_; }

    // Forgets what was uploaded so far.
    void reset();
    // Body bytes of the upload POSTs since the last reset.
    long long uploadedBytes() const { return uploaded_.load(); }
    // Connections that carried upload POSTs since the last reset.
    size_t uploadConnections() const;
    // Requests that could not be understood since the last reset.
    int badRequests() const { return bad_.load(); }

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
    };
    void acceptLoop();
    void serve(int fd, long long id);
    bool handleRequest(SSL* ssl, std::string* pending, long long id);

    SSL_CTX* context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::string error_;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    std::mutex connectionsLock_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::atomic<long long> uploaded_{0};
    std::atomic<int> bad_{0};
    mutable std::mutex statsLock_;
    std::set<long long> uploadConnections_;
};
