#include "WebPeers.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

namespace pbtest {

namespace {
constexpr int kStartAttempts = 3;
constexpr int kListenWaitMs = 20000;
}  // namespace

bool BookServer::start(const std::string& dir, const std::string& name, const std::string& address,
                       const std::string& certificate, int port) {
    root = dir + "/" + name;
    log_ = dir + "/" + name + ".log";
    address_ = address;
    tls_ = !certificate.empty();
    if (vexatest::runCommand("mkdir -p '" + root + "'") != 0) return false;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        port_ = port > 0 ? port : vexatest::freePort(vexatest::Proto::Tcp);
        std::vector<std::string> argv = {"python3", vexatest::sourceDir() + "/tests/phonebook/book_server.py",
                                         "--address", address, "--port", std::to_string(port_), "--root", root,
                                         "--log", log_};
        if (tls_) {
            argv.insert(argv.end(), {"--cert", dir + "/" + certificate + ".pem", "--key",
                                     dir + "/" + certificate + ".key"});
        }
        if (!process_.start(argv, dir + "/" + name + ".out")) return false;
        if (process_.waitUntilHolding(port_, vexatest::Proto::Tcp, kListenWaitMs)) return true;
        process_.stop();
    }
    return false;
}

QString BookServer::base() const {
    return QString("%1://%2:%3").arg(tls_ ? "https" : "http", QString::fromStdString(address_)).arg(port_);
}

void BookServer::route(const QString& path, const QJsonObject& answer) {
    routes_[path] = answer;
    vexatest::writeFile(root + "/routes.json", QJsonDocument(routes_).toJson().toStdString());
}

void BookServer::serve(const QString& path, const QByteArray& body, const QJsonObject& headers, int status,
                       double delaySeconds) {
    const std::string file = "body" + std::to_string(++files_);
    QFile out(QString::fromStdString(root + "/" + file));
    if (out.open(QIODevice::WriteOnly)) out.write(body);
    out.close();
    route(path, QJsonObject{{"file", QString::fromStdString(file)},
                            {"headers", headers},
                            {"status", status},
                            {"delay", delaySeconds}});
}

void BookServer::clearRoutes() {
    routes_ = QJsonObject();
    vexatest::writeFile(root + "/routes.json", "{}");
}

QList<QJsonObject> BookServer::requests() const {
    QList<QJsonObject> found;
    for (const QByteArray& line : QByteArray::fromStdString(vexatest::readFile(log_)).split('\n'))
        if (!line.trimmed().isEmpty()) found << QJsonDocument::fromJson(line).object();
    return found;
}

void BookServer::clearRequests() const { vexatest::writeFile(log_, ""); }

bool makeZip(const std::string& path, const std::vector<ZipEntry>& entries, bool deflate) {
    QJsonArray list;
    for (const ZipEntry& e : entries)
        list.append(QJsonObject{{"name", QString::fromStdString(e.name)},
                                {"data", QString::fromLatin1(e.data.toBase64())},
                                {"link", e.link}});
    const std::string spec = path + ".json";
    if (!vexatest::writeFile(spec, QJsonDocument(list).toJson().toStdString())) return false;
    const std::string script =
        "import base64, json, sys, zipfile\n"
        "entries = json.load(open(sys.argv[1]))\n"
        "method = zipfile.ZIP_DEFLATED if sys.argv[3] == '1' else zipfile.ZIP_STORED\n"
        "with zipfile.ZipFile(sys.argv[2], 'w', compression=method) as z:\n"
        "    for e in entries:\n"
        "        info = zipfile.ZipInfo(e['name'])\n"
        "        info.create_system = 3\n"
        "        info.compress_type = method\n"
        "        info.external_attr = ((0o120777 if e['link'] else 0o100644) << 16)\n"
        "        z.writestr(info, base64.b64decode(e['data']))\n";
    const std::string scriptFile = path + ".py";
    if (!vexatest::writeFile(scriptFile, script)) return false;
    std::string output;
    const bool ok = vexatest::runCommand("python3 '" + scriptFile + "' '" + spec + "' '" + path + "' " +
                                             (deflate ? "1" : "0"),
                                         &output) == 0;
    std::remove(spec.c_str());
    std::remove(scriptFile.c_str());
    return ok;
}

QByteArray pngImage() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace pbtest
