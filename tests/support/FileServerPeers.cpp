#include "FileServerPeers.h"

#include <chrono>
#include <thread>

namespace vexatest {

namespace {

constexpr int kStartAttempts = 3;
constexpr int kListenWaitMs = 20000;
// The passive ports of one vsftpd: free ones picked at start.
constexpr int kPassivePorts = 8;

}  // namespace

bool ensureTestLogin() {
    // Several test programs may do this at once: useradd may fail because
    // another one just made the account.
    for (int attempt = 0; attempt < 5; ++attempt) {
        runCommand(std::string("id -u ") + kTestLogin + " >/dev/null 2>&1 || useradd -m -s /bin/bash " + kTestLogin +
                   " >/dev/null 2>&1");
        if (runCommand(std::string("id -u ") + kTestLogin + " >/dev/null 2>&1") == 0 &&
            runCommand(std::string("echo '") + kTestLogin + ":" + kTestLoginPassword + "' | chpasswd 2>&1") == 0 &&
            runCommand(std::string("mkdir -p /home/") + kTestLogin + " && chown " + kTestLogin + " /home/" +
                       kTestLogin) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

std::string makeLoginFolder(const std::string& prefix) {
    std::string path;
    if (runCommand("mktemp -d /home/" + std::string(kTestLogin) + "/" + prefix + "-XXXXXX", &path) != 0) return {};
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (runCommand("chown " + std::string(kTestLogin) + " '" + path + "' && chmod 755 '" + path + "'") != 0) return {};
    return path;
}

bool makeTestCertificates(const std::string& dir, const std::string& ca, const std::string& server,
                          std::string* output) {
    const std::string command =
        "(cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + ca + " -keyout " + ca +
        ".key -out " + ca + ".pem" + " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + server +
        ".key -out " + server + ".csr" + " && printf 'subjectAltName=IP:127.0.0.1,IP:127.0.0.2\\n' > " + server +
        ".san" + " && openssl x509 -req -in " + server + ".csr -CA " + ca + ".pem -CAkey " + ca +
        ".key -CAcreateserial -days 2 -extfile " + server + ".san -out " + server + ".pem) 2>&1";
    return runCommand(command, output) == 0;
}

bool VsftpdPeer::start(const std::string& dir, const std::string& certificate, const std::string& key,
                       const VsftpdOptions& options) {
    dir_ = dir;
    runCommand("mkdir -p /var/run/vsftpd/empty");
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = freePort(Proto::Tcp);
        const int passive = freePort(Proto::Tcp);
        const std::string config = dir + "/vsftpd.conf";
        const std::string text =
            "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
            "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n"
            "pam_service_name=vsftpd\nsecure_chroot_dir=/var/run/vsftpd/empty\n"
            "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
            "pasv_enable=YES\npasv_min_port=" + std::to_string(passive) + "\npasv_max_port=" +
            std::to_string(passive + kPassivePorts) +
            "\npasv_address=127.0.0.1\n" +
            (options.tls ? "ssl_enable=YES\nallow_anon_ssl=NO\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
                           "ssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\nrequire_ssl_reuse=NO\nssl_ciphers=HIGH\n"
                           "rsa_cert_file=" + certificate + "\nrsa_private_key_file=" + key + "\n"
                         : std::string("ssl_enable=NO\n")) +
            (options.maxRateBytes > 0 ? "local_max_rate=" + std::to_string(options.maxRateBytes) + "\n" : std::string()) +
            "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\nvsftpd_log_file=" + logFile() + "\n";
        if (!writeFile(config, text)) return false;
        // vsftpd 3.0.3 breaks off TLS 1.3 uploads ("426 Failure reading
        // network stream"): its OpenSSL stops at TLS 1.2.
        const std::string tlsConfig = dir + "/vsftpd-openssl.cnf";
        if (!writeFile(tlsConfig, "openssl_conf = vsftpd_conf\n[vsftpd_conf]\nssl_conf = ssl_section\n"
                                  "[ssl_section]\nsystem_default = tls_section\n"
                                  "[tls_section]\nMaxProtocol = TLSv1.2\n"))
            return false;
        if (!process_.start({"env", "OPENSSL_CONF=" + tlsConfig, "vsftpd", config}, dir + "/vsftpd.out")) return false;
        if (process_.waitUntilHolding(port_, Proto::Tcp, kListenWaitMs)) return true;
        process_.stop();
    }
    return false;
}

std::string VsftpdPeer::log() const { return readFile(logFile()); }

bool makeHostKey(const std::string& path, const std::string& type) {
    return runCommand("rm -f '" + path + "' '" + path + ".pub' && ssh-keygen -q -t " + type + " -N '' -f '" + path +
                      "' >/dev/null 2>&1") == 0;
}

bool SshdPeer::start(const std::string& dir, const std::vector<std::string>& hostKeys, int port) {
    runCommand("mkdir -p /run/sshd");
    std::string keyLines;
    for (const std::string& key : hostKeys) keyLines += "HostKey " + key + "\n";
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = port > 0 ? port : freePort(Proto::Tcp);
        const std::string config = dir + "/sshd_config";
        const std::string text = "Port " + std::to_string(port_) +
                                 "\nListenAddress 127.0.0.1\n" + keyLines +
                                 "PidFile none\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                                 "PermitRootLogin no\nUsePAM yes\nAllowUsers " + std::string(kTestLogin) +
                                 "\nSubsystem sftp internal-sftp\n";
        if (!writeFile(config, text)) return false;
        if (!process_.start({"/usr/sbin/sshd", "-D", "-e", "-f", config}, dir + "/sshd.log")) return false;
        if (process_.waitUntilHolding(port_, Proto::Tcp, kListenWaitMs)) return true;
        process_.stop();
    }
    return false;
}

}  // namespace vexatest
