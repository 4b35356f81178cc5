#include "LeanArchivePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMaxHeadBytes = 64 * 1024;
constexpr size_t kReadBytes = 64 * 1024;
constexpr int kBacklog = 16;
const char kHeadEnd[] = "\r\n\r\n";
const char kBasePath[] = "/svc/";
const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

// The value of a header in a request head (case-insensitive name), or "".
std::string headerValue(const std::string& head, const char* name) {
    const size_t nameLength = std::strlen(name);
    size_t line = head.find("\r\n");
    while (line != std::string::npos && line + 2 < head.size()) {
        const size_t start = line + 2;
        const size_t end = head.find("\r\n", start);
        if (end == std::string::npos) break;
        if (end - start > nameLength && head[start + nameLength] == ':' &&
            strncasecmp(head.c_str() + start, name, nameLength) == 0) {
            size_t value = start + nameLength + 1;
            while (value < end && head[value] == ' ') ++value;
            return head.substr(value, end - value);
        }
        line = end;
    }
    return {};
}

bool writeAll(SSL* ssl, const std::string& data) {
    return SSL_write(ssl, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
}

std::string answer(int status, const char* reason, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

LeanArchivePeer::~LeanArchivePeer() { stop(); }

bool LeanArchivePeer::start(const std::string& certificatePem, const std::string& keyPem) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_ || SSL_CTX_use_certificate_chain_file(context_, certificatePem.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, keyPem.c_str(), SSL_FILETYPE_PEM) != 1) {
        error_ = "certificate or key not usable: " + certificatePem + ", " + keyPem;
        return false;
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, kBacklog) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error_ = std::string("no listening socket: ") + std::strerror(errno);
        return false;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void LeanArchivePeer::stop() {
    stopping_ = true;
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    {
        std::lock_guard<std::mutex> lock(connectionsLock_);
        for (auto& connection : connections_)
            if (connection->fd >= 0) shutdown(connection->fd, SHUT_RDWR);
    }
    // The threads take the lock to close their sockets, so they are joined
    // without it; no new connection comes once the acceptor has ended.
    for (auto& connection : connections_)
        if (connection->thread.joinable()) connection->thread.join();
    connections_.clear();
    if (context_) SSL_CTX_free(context_);
    context_ = nullptr;
}

void LeanArchivePeer::reset() {
    uploaded_ = 0;
    bad_ = 0;
    std::lock_guard<std::mutex> lock(statsLock_);
    uploadConnections_.clear();
}

size_t LeanArchivePeer::uploadConnections() const {
    std::lock_guard<std::mutex> lock(statsLock_);
    return uploadConnections_.size();
}

void LeanArchivePeer::acceptLoop() {
    long long nextId = 0;
    while (!stopping_) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard<std::mutex> lock(connectionsLock_);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        const long long id = nextId++;
        connection->thread = std::thread([this, fd, id] { serve(fd, id); });
        connections_.push_back(std::move(connection));
    }
}

void LeanArchivePeer::serve(int fd, long long id) {
    SSL* ssl = SSL_new(context_);
    if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
        std::string pending;
        while (!stopping_ && handleRequest(ssl, &pending, id)) {
        }
        SSL_shutdown(ssl);
    }
    if (ssl) SSL_free(ssl);
    ERR_clear_error();
    std::lock_guard<std::mutex> lock(connectionsLock_);
    for (auto& connection : connections_) {
        if (connection->fd == fd) {
            close(fd);
            connection->fd = -1;
        }
    }
}

bool LeanArchivePeer::handleRequest(SSL* ssl, std::string* pending, long long id) {
    char buffer[kReadBytes];
    size_t headEnd;
    while ((headEnd = pending->find(kHeadEnd)) == std::string::npos) {
        if (pending->size() > kMaxHeadBytes) {
            ++bad_;
            return false;
        }
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0) return false;  // the client closed the connection
        pending->append(buffer, static_cast<size_t>(got));
    }
    const std::string head = pending->substr(0, headEnd + 2);
    pending->erase(0, headEnd + std::strlen(kHeadEnd));

    const size_t methodEnd = head.find(' ');
    const size_t targetEnd = methodEnd == std::string::npos ? std::string::npos : head.find(' ', methodEnd + 1);
    if (targetEnd == std::string::npos || !headerValue(head, "Transfer-Encoding").empty()) {
        ++bad_;
        writeAll(ssl, answer(400, "Bad Request", ""));
        return false;
    }
    const std::string method = head.substr(0, methodEnd);
    const std::string target = head.substr(methodEnd + 1, targetEnd - methodEnd - 1);
    const std::string lengthText = headerValue(head, "Content-Length");
    const long long length = lengthText.empty() ? 0 : std::atoll(lengthText.c_str());
    if (length < 0) {
        ++bad_;
        return false;
    }
    if (strcasecmp(headerValue(head, "Expect").c_str(), "100-continue") == 0 && !writeAll(ssl, kContinue)) return false;

    // The body: counted as it passes, never kept.
    long long remaining = length;
    const long long buffered = std::min<long long>(remaining, static_cast<long long>(pending->size()));
    pending->erase(0, static_cast<size_t>(buffered));
    remaining -= buffered;
    while (remaining > 0) {
        const int got = SSL_read(ssl, buffer, static_cast<int>(std::min<long long>(remaining, sizeof buffer)));
        if (got <= 0) return false;
        remaining -= got;
    }

    const std::string rest = startsWith(target, kBasePath) ? target.substr(std::strlen(kBasePath)) : std::string();
    std::string reply;
    if (method == "POST" && startsWith(rest, "Upload/")) {
        uploaded_ += length;
        {
            std::lock_guard<std::mutex> lock(statsLock_);
            uploadConnections_.insert(id);
        }
        reply = answer(200, "OK", "<Ok/>");
    } else if (method == "POST" && startsWith(rest, "Transaction/")) {
        reply = answer(200, "OK", "<Result><Info>Stored</Info></Result>");
    } else if (method == "GET" && startsWith(rest, "Definitions/")) {
        reply = answer(200, "OK", "<ArrayOfString/>");
    } else if (method == "GET" && startsWith(rest, "History/")) {
        reply = answer(200, "OK", "<ArrayOfUploadHistory/>");
    } else if (method == "GET" && startsWith(rest, "Transaction/")) {
        reply = answer(200, "OK", "<Transaction><TransactionId>T1</TransactionId></Transaction>");
    } else if (method == "GET" && !rest.empty()) {
        reply = answer(200, "OK", "<Login><Id>L1</Id></Login>");
    } else {
        ++bad_;
        reply = answer(404, "Not Found", "");
    }
    if (!writeAll(ssl, reply)) return false;
    return strcasecmp(headerValue(head, "Connection").c_str(), "close") != 0;
}
