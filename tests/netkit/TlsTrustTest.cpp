// The authorities trusted by the program's HTTPS requests.
#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <cstdlib>
#include <string>

#include "PeerProcess.h"
#include "TlsTrust.h"

namespace {

struct BundleVariable {
    explicit BundleVariable(const std::string& path) { setenv("SSL_CERT_FILE", path.c_str(), 1); }
    ~BundleVariable() { unsetenv("SSL_CERT_FILE"); }
};

}  // namespace

TEST(TlsTrust, BundleOfSslCertFileIsTrustedBesideTheSystem) {
    const std::string dir = vexatest::makeTempDir("vexa-tls");
    std::string output;
    ASSERT_EQ(vexatest::runCommand("(openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=VexaTrustTest -keyout '" +
                                       dir + "/ca.key' -out '" + dir + "/ca.pem') 2>&1",
                                   &output),
              0)
        << output;
    const QList<QSslCertificate> bundle = QSslCertificate::fromPath(QString::fromStdString(dir + "/ca.pem"));
    ASSERT_EQ(bundle.size(), 1);
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();

    unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(TrustedTlsConfiguration().caCertificates(), QSslConfiguration::defaultConfiguration().caCertificates());
    {
        BundleVariable variable(dir + "/ca.pem");
        const QList<QSslCertificate> trusted = TrustedTlsConfiguration().caCertificates();
        EXPECT_TRUE(trusted.contains(bundle.first()));
        EXPECT_EQ(trusted.size(), system.size() + 1) << "the system's authorities stay trusted";
    }
    {
        ASSERT_TRUE(vexatest::writeFile(dir + "/empty.pem", "no certificate here\n"));
        BundleVariable variable(dir + "/empty.pem");
        EXPECT_EQ(TrustedTlsConfiguration().caCertificates(), QSslConfiguration::defaultConfiguration().caCertificates());
    }
    {
        BundleVariable variable(dir + "/missing.pem");
        EXPECT_FALSE(TrustedTlsConfiguration().caCertificates().contains(bundle.first()));
    }
    vexatest::runCommand("rm -rf '" + dir + "'");
}
