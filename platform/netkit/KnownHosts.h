// The known-hosts file of the SFTP transfers, in OpenSSH's format: one host
// key per line, "name keytype base64-key [comment]", where the name is the
// host for port 22 and "[host]:port" for any other port, so that two SSH
// servers on two ports of one host are told apart. Names may be listed
// with commas or hashed ("|1|salt|hash"); lines marked "@revoked" refuse
// their key; other marked lines and comments are skipped.
//
// Threads: any; reads and appends of the file are serialised within the
// process. No state is kept between calls.
#pragma once

#include <QByteArray>
#include <QString>

enum class KnownHostMatch {
    Known,    // a line for this name holds this key
    Unknown,  // no line for this name
    // Lines for this name hold other keys only (of this type or of another:
    // a server known by one key never passes with a key of another type),
    // or the key is revoked.
    Changed,
};

// The name a host and port stand under: "host", or "[host]:port" for a
// port other than 22.
QString KnownHostName(const QString& host, int port);

// Looks the offered key up. keyBlob: the key in SSH wire format (its type
// name first); a missing or unreadable file knows no host.
KnownHostMatch CheckKnownHost(const QString& file, const QString& host, int port, const QByteArray& keyBlob);

// The keys stored for the host and port, in file order, as plain lines
// "name keytype base64-key" (revoked keys left out); empty when none. For a
// client that takes known hosts in OpenSSH's plain form only, to prefer the
// stored key type when it meets the server.
QByteArray KnownHostLines(const QString& file, const QString& host, int port);

// Appends a line for the host and key, creating the file (readable by its
// owner only) when missing; false when it cannot be written.
bool AddKnownHost(const QString& file, const QString& host, int port, const QByteArray& keyBlob);
