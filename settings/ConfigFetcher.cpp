#include "ConfigFetcher.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include "SettingsKeys.h"
#include "TlsTrust.h"
#include "inisettings.h"

ConfigFetcher::ConfigFetcher(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {}

ConfigFetcher::~ConfigFetcher() {
    if (running_) {
        running_->disconnect(this);
        running_->abort();
    }
}

void ConfigFetcher::fetch() {
    if (running_) return;
    const QString address = inisettings ? inisettings->value(SettingsKeys::kConfigURL, QString()).toString() : QString();
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        // Answered on a later turn, as a fetch would be.
        QTimer::singleShot(0, this, [this] { emit updateWithJSON(QJsonObject()); });
        return;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(TrustedTlsConfiguration());
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    running_ = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxReplyBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void ConfigFetcher::fetchAtStart() {
    if (inisettings && !inisettings->value(SettingsKeys::kConfigURL, QString()).toString().isEmpty()) fetch();
}

void ConfigFetcher::finished(QNetworkReply* reply) {
    reply->deleteLater();
    running_ = nullptr;
    QJsonObject document;
    if (reply->error() == QNetworkReply::NoError) {
        const QByteArray body = reply->read(kMaxReplyBytes + 1);
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(body, &error);
        if (error.error == QJsonParseError::NoError && parsed.isObject()) document = parsed.object();
    } else {
        qWarning("Remote configuration could not be fetched (error %d)", static_cast<int>(reply->error()));
    }
    emit updateWithJSON(document);
}
