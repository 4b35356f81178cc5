// Fetches the remote configuration document: a GET of the https address in
// "Options/ConfigURL", certificate verified against TrustedTlsConfiguration,
// 15 s time-out. Every fetch ends in exactly one updateWithJSON: the JSON
// object of the reply, or an empty object for no address, a non-https
// address, any network or TLS failure, or a reply that is no JSON object.
//
// The main window owns it, connects reloadConfig() of the settings model to
// fetch() (queued) and updateWithJSON to Options::updateWithJSON (direct)
// and to the phone books' updateWithJSON, and calls fetchAtStart() once.
// GUI thread.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;

class ConfigFetcher : public QObject {
    Q_OBJECT
public:
    explicit ConfigFetcher(QObject* parent = nullptr);
    ~ConfigFetcher() override;

    static constexpr int kTimeoutMs = 15000;
    // A larger reply is no configuration document.
    static constexpr qint64 kMaxReplyBytes = 1 << 20;

public slots:
    // Starts a fetch; while one runs, a new request is answered by it.
    void fetch();
    // At program start: a fetch only when an address is set.
    void fetchAtStart();

signals:
    void updateWithJSON(QJsonObject document);

private:
    void finished(QNetworkReply* reply);

    QNetworkAccessManager* network_;  // child
    QPointer<QNetworkReply> running_;
};
