#include "BareUploadLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include <algorithm>

namespace {

constexpr qint64 kChunkBytes = 16384;
constexpr int kFirstSuccessStatus = 200;
constexpr int kLastSuccessStatus = 299;
const char kUploadPath[] = "Upload/L1/T1";
const char kOpeningPath[] = "Transaction/L1";
const char kUploadName[] = "take1.wav";

bool succeeded(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() == QNetworkReply::NoError && status >= kFirstSuccessStatus && status <= kLastSuccessStatus;
}

}  // namespace

BareUploadResult RunBareUploadLoop(const std::string& base, const std::string& file, const std::string& caPem) {
    BareUploadResult result;
    QFile in(QString::fromStdString(file));
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        result.error = "cannot read " + file;
        return result;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QString::fromStdString(caPem));
    const QString address = QString::fromStdString(base);
    auto request = [&](const char* path) {
        QNetworkRequest r(QUrl(address + QLatin1String(path)));
        r.setSslConfiguration(tls);
        r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return r;
    };

    QNetworkAccessManager manager;
    QEventLoop loop;
    const qint64 size = in.size();
    qint64 sent = 0;
    bool failed = false;
    QElapsedTimer clock;
    QNetworkRequest chunk = request(kUploadPath);
    chunk.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    chunk.setRawHeader("mbFilename", kUploadName);
    auto postNext = [&] {
        const QByteArray bytes = in.read(std::min(size - sent, kChunkBytes));
        QNetworkRequest r(chunk);
        r.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
        r.setRawHeader("mbOffset", QByteArray::number(sent));
        r.setRawHeader("mbMode", sent == 0 ? "0" : "1");
        sent += bytes.size();
        manager.post(r, bytes);
    };
    bool opened = false;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, [&](QNetworkReply* reply) {
        reply->deleteLater();
        if (!succeeded(reply)) {
            failed = true;
            result.error = reply->errorString().toStdString();
            loop.quit();
            return;
        }
        if (!opened) {
            // The connection is open and idle: the clock starts.
            opened = true;
            clock.start();
            postNext();
            return;
        }
        if (sent < size) {
            postNext();
            return;
        }
        result.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        loop.quit();
    });
    manager.get(request(kOpeningPath));
    loop.exec();
    result.bytes = sent;
    if (failed) result.seconds = -1;
    return result;
}
