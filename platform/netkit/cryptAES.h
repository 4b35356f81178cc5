// AES-256-CBC text cipher with PKCS#7 padding, a fixed IV and hex text: the
// program opens its cloaked settings values and the passwords of remote
// configuration with it.
//
// Enciphered form: upper-case hex of AES-256-CBC(prefix + text), where
// prefix is 8 lower-case hex digits of the next 32-bit number of the
// object's generator (seeded once by the constructor, so equal key and seed
// give the same sequence) and text is cut at its first NUL byte. The key is
// the 32 Latin-1 bytes of the key text; with another length nothing can be
// enciphered or opened.
//
// A plain class used on the GUI thread only; each encrypt advances the
// generator by one draw.
#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

class cryptAES {
public:
    cryptAES(const QString& key, int seed);

    // The hex text, or empty when the key is unusable.
    QByteArray encrypt(const QByteArray& text);
    // The text without its prefix; empty for anything that is not hex of
    // whole blocks under this key with valid padding, or shorter than the
    // prefix and one byte.
    QByteArray decrypt(const QByteArray& hex);

private:
    QByteArray keyBytes;
    QRandomGenerator generator;
};
