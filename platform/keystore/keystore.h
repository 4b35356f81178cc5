// The key store that enciphers stored credentials: one RSA-2048 key pair per
// user, kept as a PEM file (mode 0600) in the "keys/" folder (mode 0700) of
// the data folder. The first encryption makes the pair; decryption never
// does. A key file that others may read, that another user owns or that is
// not a plain file is refused.
//
// Value format: Base64 (standard alphabet, no "=" padding) of
//   RSA-OAEP(SHA-512, MGF1 SHA-512) of a fresh AES-256-GCM key (256 bytes),
//   the 12-byte GCM nonce, the GCM ciphertext, the 16-byte GCM tag.
// Decryption takes the text with or without padding.
//
// Every failure gives an empty array and no message to the user; why the
// key file was refused is kept for the caller (lastRefusal), who tells the
// user. No state in the object; the file is read at each call. GUI thread.
#pragma once

#include <QByteArray>
#include <QString>

class keystore {
public:
    keystore() = default;
    ~keystore() = default;

    // The value text of plain, or empty on failure.
    QByteArray doEncryption(const QByteArray& plain);
    // The plain bytes of a value text, or empty on failure.
    QByteArray doDecryption(const QByteArray& text);

    // Where the key pair lives (the folder made by the first encryption).
    static QString keyFolder();
    static QString keyFilePath();

    // Why the key file was refused at the last look-up; None while it was
    // usable or missing (a first encryption then makes it).
    enum class Refusal { None, OpenToOthers, OtherOwner, NotPlainFile, Unreadable, Damaged };
    static Refusal lastRefusal();
};
