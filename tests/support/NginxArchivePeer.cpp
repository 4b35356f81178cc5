#include "NginxArchivePeer.h"

#include <sstream>

namespace vexatest {

namespace {

constexpr int kStartAttempts = 3;
constexpr int kListenWaitMs = 20000;
// Far more requests than a 100 MB upload makes in 16 KiB chunks, so that
// one connection carries them all (nginx closes it after 1000 by default).
constexpr long kRequestsPerConnection = 1000000;
// Bodies up to this size are read into memory, not into a temporary file.
constexpr long kBodyBufferBytes = 128L * 1024 * 1024;

}  // namespace

bool NginxArchivePeer::start(const std::string& dir, const std::string& certificate, const std::string& key) {
    dir_ = dir;
    if (runCommand("mkdir -p '" + dir + "/temp' && rm -f '" + dir + "/answers.sock'") != 0) return false;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = freePort(Proto::Tcp);
        const std::string config =
            "daemon off;\nmaster_process on;\nworker_processes 1;\nuser root;\npid " + dir + "/nginx.pid;\n"
            "error_log " + dir + "/error.log warn;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "  log_format archive '$request_method $uri $server_protocol $content_length $connection $status';\n"
            "  access_log " + dir + "/access.log archive;\n"
            "  client_body_temp_path " + dir + "/temp/body;\n  proxy_temp_path " + dir + "/temp/proxy;\n"
            "  fastcgi_temp_path " + dir + "/temp/fastcgi;\n  uwsgi_temp_path " + dir + "/temp/uwsgi;\n"
            "  scgi_temp_path " + dir + "/temp/scgi;\n"
            "  client_max_body_size 0;\n  client_body_buffer_size " + std::to_string(kBodyBufferBytes) + ";\n"
            "  keepalive_requests " + std::to_string(kRequestsPerConnection) + ";\n"
            "  keepalive_timeout 60s;\n  default_type application/xml;\n"
            "  upstream answers { server unix:" + dir + "/answers.sock; keepalive 4; }\n"
            "  server {\n    listen unix:" + dir + "/answers.sock;\n    access_log off;\n"
            "    location / { return 200 '<Ok/>'; }\n  }\n"
            "  server {\n"
            "    listen 127.0.0.1:" + std::to_string(port_) + " ssl http2;\n"
            "    ssl_certificate " + certificate + ";\n    ssl_certificate_key " + key + ";\n"
            // Each upload body is read whole before the answer goes out, as
            // the service does (nginx alone would answer at once and drop
            // the body as it comes): the answer comes from a second server
            // on a local socket, reached without the body.
            "    location /svc/Upload/ {\n"
            "      proxy_pass http://answers;\n      proxy_http_version 1.1;\n"
            "      proxy_set_header Connection '';\n      proxy_pass_request_body off;\n"
            "      proxy_set_header Content-Length '';\n"
            "    }\n"
            "    location /svc/Definitions/ { return 200 '<ArrayOfString/>'; }\n"
            "    location /svc/History/ { return 200 '<ArrayOfUploadHistory/>'; }\n"
            "    location /svc/Transaction/ {\n"
            "      if ($request_method = POST) { return 200 '<Result><Info>Stored</Info></Result>'; }\n"
            "      return 200 '<Transaction><TransactionId>T1</TransactionId></Transaction>';\n"
            "    }\n"
            "    location /svc/ { return 200 '<Login><Id>L1</Id></Login>'; }\n"
            "  }\n"
            "}\n";
        if (!writeFile(dir + "/nginx.conf", config)) return false;
        if (!process_.start({"nginx", "-p", dir + "/", "-e", dir + "/error.log", "-c", dir + "/nginx.conf"},
                            dir + "/nginx.out"))
            return false;
        if (process_.waitUntilHolding(port_, Proto::Tcp, kListenWaitMs)) return true;
        process_.stop();
    }
    return false;
}

std::string NginxArchivePeer::base() const { return "https://127.0.0.1:" + std::to_string(port_) + "/svc/"; }

std::vector<NginxArchivePeer::Request> NginxArchivePeer::requests() const {
    std::vector<Request> list;
    std::istringstream log(readFile(dir_ + "/access.log"));
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        Request r;
        std::string length;
        if (!(fields >> r.method >> r.path >> r.protocol >> length >> r.connection >> r.status)) continue;
        r.length = length == "-" ? 0 : std::stoll(length);
        list.push_back(r);
    }
    return list;
}

void NginxArchivePeer::clearLog() { writeFile(dir_ + "/access.log", ""); }

std::string NginxArchivePeer::errorLog() const { return readFile(dir_ + "/error.log"); }

}  // namespace vexatest
