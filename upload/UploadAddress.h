// The pure pieces of an upload's address: completing the typed server URL,
// the remote path, the FTP folder, the curl address of the transfer and
// the check of the file name. No state, any thread.
#pragma once

#include <QString>
#include <QUrl>

namespace uploadaddress {

// A URL without "ftp:", "sftp:", "ftps:" or "ftpes:" in front gets "ftp://".
QString completeServerUrl(const QString& typed);

// The URL's decoded path, a "/" unless one is there or the directory
// brings one, the directory, a final "/" and the remote file name.
QString remotePath(const QUrl& url, const QString& directory, const QString& remoteFileName);

// True for "sftp" URLs (scheme compared with case).
bool isSftp(const QUrl& url);
// True when the URL as sent asks for FTP with explicit TLS.
bool wantsExplicitTls(const QString& sentUrl);

// The FTP folder of a remote path, relative to the login folder: a last
// segment equal to the remote file name is dropped, the other non-empty
// segments are joined by "/" ("/news/day/take1.mp2" -> "news/day").
QString ftpDirectory(const QString& remotePath, const QString& remoteFileName);

// The transfer address (user and password not included): for SFTP
// sftp://host:port/~/path (port 22 unless given), else ftpes:// (explicit
// TLS) or ftp:// with the URL's port and folder/file.
QString transferAddress(const QUrl& url, const QString& sentUrl, const QString& remoteFileName);

// A file name that stays inside its folder: not empty, no "/" or "\\", not
// "." or "..", no ".." anywhere.
bool isSafeFileName(const QString& name);

}  // namespace uploadaddress
