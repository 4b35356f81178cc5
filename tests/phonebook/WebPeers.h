// Web servers of the phone-book download tests: book_server.py over HTTPS
// (certificates of a test CA trusted through SSL_CERT_FILE, or of a CA
// nobody trusts) and plain HTTP, on 127.0.0.1 or 127.0.0.2; ZIP archives
// made with Python's zipfile.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <string>
#include <vector>

#include "PeerProcess.h"

namespace pbtest {

class BookServer {
public:
    // certificate: base name of a PEM pair in dir, empty for plain HTTP;
    // port 0 picks a free one.
    bool start(const std::string& dir, const std::string& name, const std::string& address,
               const std::string& certificate, int port = 0);
    int port() const { return port_; }
    QString base() const;
    // Sets what a path (with its query) answers.
    void route(const QString& path, const QJsonObject& answer);
    // A path answering with the file's bytes (written into the root).
    void serve(const QString& path, const QByteArray& body, const QJsonObject& headers = {}, int status = 200,
               double delaySeconds = 0);
    void clearRoutes();
    // Logged requests, oldest first (path, agent, authorization, server).
    QList<QJsonObject> requests() const;
    void clearRequests() const;

    std::string root;

private:
    vexatest::PeerProcess process_;
    std::string log_;
    std::string address_;
    bool tls_ = false;
    int port_ = 0;
    QJsonObject routes_;
    int files_ = 0;
};

struct ZipEntry {
    std::string name;
    QByteArray data;
    // A symbolic link to data.
    bool link = false;
};
// Writes a ZIP archive with the entries as given (names unchecked), stored
// or, with deflate, compressed.
bool makeZip(const std::string& path, const std::vector<ZipEntry>& entries, bool deflate = false);

// A small PNG image.
QByteArray pngImage();

}  // namespace pbtest
