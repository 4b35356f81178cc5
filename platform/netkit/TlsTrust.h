// The certificate authorities the program's HTTPS requests trust: the
// system's, plus those of the PEM bundle named by SSL_CERT_FILE when that
// variable is set (as OpenSSL-based tools do; Qt itself ignores the
// variable). Certificates are always verified; no error is ever ignored.
// GUI thread (any one thread).
#pragma once

#include <QSslConfiguration>

// The process's default TLS configuration, with the bundle of SSL_CERT_FILE
// trusted as well when it is set and holds certificates; otherwise the
// default configuration unchanged. Give it to every HTTPS request with
// QNetworkRequest::setSslConfiguration.
QSslConfiguration TrustedTlsConfiguration();
