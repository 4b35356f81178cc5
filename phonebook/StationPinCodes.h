// The codes of a locked station and the codes remembered for it.
//
// A station's Secure Seed is either "pincode_" with a fixed PIN, or a secret
// from which three four-digit codes are derived with HMAC-SHA-256: one for
// the current UTC day, one for the current ISO week and a permanent one.
// Each MAC is reduced to digits as CRC-16/CCITT-FALSE of the MAC modulo
// kCodeModulus, written with leading zeros. The operators' code generator
// must use the same modulus.
//
// The last accepted code of each station is kept enciphered under
// "LastAccessEn/" + station name, so the user is asked again only when it
// is no longer valid. A plain value object over the settings store; GUI
// thread (it reads `inisettings` and the PIN clock).
#pragma once

#include <QByteArray>
#include <QString>

class StationPinCodes {
public:
    // Codes are CRC values modulo this, four digits.
    static constexpr int kCodeModulus = 10000;
    static constexpr int kCodeDigits = 4;

    // CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, most
    // significant bit first, no final XOR.
    static quint16 crc16citt(const QByteArray& data);
    // The code of a MAC: its CRC modulo kCodeModulus, four digits.
    static QString convertToPin(const QByteArray& data);

    // The codes of a seed for the current moment of the PIN clock. A fixed
    // PIN ("pincode_" and the PIN) is then the only valid code.
    void generateCodes(const QString& seed);
    // True when code is one of the current codes (an empty code never is);
    // the code is then remembered for the station. The code left by older
    // installations is dropped either way.
    bool verifyCode(const QString& name, const QString& code);
    // True when a remembered code opens the station: the code left by older
    // installations, else the station's own. generateCodes first.
    bool rememberedCodeOpens(const QString& name);

    // Enciphers the plain remembered code of older installations into its
    // newer key; done once when the PIN dialog is made.
    static void convertLegacyCode();

    // The codes of the last generateCodes; empty before it.
    QString dayCode;
    QString weekCode;
    // The fixed PIN, or the permanent code of the seed.
    QString fixedCode;
};
