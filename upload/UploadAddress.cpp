#include "UploadAddress.h"

#include <QStringList>

namespace uploadaddress {

namespace {
const char kDefaultScheme[] = "ftp://";
const char* const kKnownPrefixes[] = {"ftp:", "sftp:", "ftps:", "ftpes:"};
const char kSftpScheme[] = "sftp";
constexpr int kDefaultFtpPort = 21;
constexpr int kDefaultSshPort = 22;
}  // namespace

QString completeServerUrl(const QString& typed) {
    for (const char* prefix : kKnownPrefixes)
        if (typed.startsWith(QLatin1String(prefix))) return typed;
    return QLatin1String(kDefaultScheme) + typed;
}

QString remotePath(const QUrl& url, const QString& directory, const QString& remoteFileName) {
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')) && !directory.startsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    path += directory;
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path + remoteFileName;
}

bool isSftp(const QUrl& url) { return url.scheme().startsWith(QLatin1String(kSftpScheme)); }

bool wantsExplicitTls(const QString& sentUrl) {
    return sentUrl.startsWith(QLatin1String("ftps:")) || sentUrl.startsWith(QLatin1String("ftpes:"));
}

QString ftpDirectory(const QString& remotePath, const QString& remoteFileName) {
    QStringList segments = remotePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!segments.isEmpty() && segments.last() == remoteFileName) segments.removeLast();
    return segments.join(QLatin1Char('/'));
}

QString transferAddress(const QUrl& url, const QString& sentUrl, const QString& remoteFileName) {
    const QString path = url.path(QUrl::FullyDecoded);
    QUrl address;
    address.setHost(url.host(QUrl::FullyDecoded));
    if (isSftp(url)) {
        address.setScheme(QLatin1String(kSftpScheme));
        address.setPort(url.port(kDefaultSshPort));
        QString relative = path;
        if (!relative.startsWith(QLatin1Char('/'))) relative.prepend(QLatin1Char('/'));
        address.setPath(QLatin1String("/~") + relative, QUrl::DecodedMode);
    } else {
        address.setScheme(wantsExplicitTls(sentUrl) ? QStringLiteral("ftpes") : QStringLiteral("ftp"));
        address.setPort(url.port(kDefaultFtpPort));
        const QString directory = ftpDirectory(path, remoteFileName);
        address.setPath(QLatin1Char('/') + (directory.isEmpty() ? remoteFileName : directory + QLatin1Char('/') + remoteFileName),
                        QUrl::DecodedMode);
    }
    return address.toString(QUrl::FullyEncoded);
}

bool isSafeFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1String(".."));
}

}  // namespace uploadaddress
