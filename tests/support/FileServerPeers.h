// File servers for transfer tests, on 127.0.0.1 and free ports: vsftpd with
// explicit TLS and sshd for SFTP, both logging in the local account of the
// tests; and a test CA with a server certificate made by openssl.
// Each peer is stopped by its PID when the object goes.
#pragma once

#include <string>
#include <vector>

#include "PeerProcess.h"

namespace vexatest {

// The local account the FTP and SFTP servers take, and its password.
inline constexpr char kTestLogin[] = "vexatest";
inline constexpr char kTestLoginPassword[] = "vexapass";

// Makes sure kTestLogin exists with kTestLoginPassword (run as root); its
// home is /home/vexatest. False when it cannot be made.
bool ensureTestLogin();
// A new folder in the test login's home, owned by it; empty on failure.
std::string makeLoginFolder(const std::string& prefix);

// In dir: ca.pem/ca.key, a CA named caName, and server.pem/server.key for
// 127.0.0.1 and 127.0.0.2 signed by it (names given by the arguments).
bool makeTestCertificates(const std::string& dir, const std::string& ca, const std::string& server,
                          std::string* output = nullptr);

// vsftpd with explicit TLS (AUTH TLS required for logins and data) or plain, every
// FTP command and reply logged to logFile().
struct VsftpdOptions {
    bool tls = true;         // false: plain FTP only (certificate and key unused)
    long maxRateBytes = 0;   // per-transfer limit in bytes/s; 0: none
};

class VsftpdPeer {
public:
    // certificate and key: PEM files of the server.
    bool start(const std::string& dir, const std::string& certificate, const std::string& key,
               const VsftpdOptions& options = {});
    int port() const { return port_; }
    std::string logFile() const { return dir_ + "/vsftpd.log"; }
    std::string log() const;

private:
    PeerProcess process_;
    std::string dir_;
    int port_ = 0;
};

// sshd with password logins of the test login and the SFTP subsystem.
class SshdPeer {
public:
    // hostKey: a private key file (made with ssh-keygen). port: the port to
    // listen on, 0 for a free one.
    bool start(const std::string& dir, const std::string& hostKey, int port = 0) {
        return start(dir, std::vector<std::string>{hostKey}, port);
    }
    // With several host keys, offered in this order.
    bool start(const std::string& dir, const std::vector<std::string>& hostKeys, int port = 0);
    void stop() { process_.stop(); }
    int port() const { return port_; }
    std::string log() const { return process_.log(); }

private:
    PeerProcess process_;
    int port_ = 0;
};

// Makes a host key of the type ("ed25519", "ecdsa", "rsa") at path (and
// path + ".pub").
bool makeHostKey(const std::string& path, const std::string& type = "ed25519");

}  // namespace vexatest
