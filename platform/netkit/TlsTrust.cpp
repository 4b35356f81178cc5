#include "TlsTrust.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QtGlobal>

namespace {

const char kBundleVariable[] = "SSL_CERT_FILE";

// The system's authorities together with one bundle's, read once per bundle
// path: reading the system store takes a noticeable time.
struct TrustCache {
    QString bundlePath;
    QList<QSslCertificate> authorities;  // empty when the bundle holds none
};

// Kept until the process ends: certificates must not be freed after the
// TLS back end has gone at exit.
TrustCache& cache() {
    static TrustCache* instance = new TrustCache;
    return *instance;
}

}  // namespace

QSslConfiguration TrustedTlsConfiguration() {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString bundle = qEnvironmentVariable(kBundleVariable);
    if (bundle.isEmpty()) return configuration;
    TrustCache& trust = cache();
    if (trust.bundlePath != bundle) {
        trust.bundlePath = bundle;
        trust.authorities.clear();
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(bundle, QSsl::Pem);
        if (!extra.isEmpty()) trust.authorities = QSslConfiguration::systemCaCertificates() + extra;
    }
    // Setting the list replaces the system store Qt would otherwise consult
    // on demand, so the list holds the system's authorities as well.
    if (!trust.authorities.isEmpty()) configuration.setCaCertificates(trust.authorities);
    return configuration;
}
