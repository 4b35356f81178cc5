#include "StationPinCodes.h"

#include <QCryptographicHash>
#include <QDate>
#include <QMessageAuthenticationCode>
#include <QSettings>

#include "Options.h"
#include "PhonebookKeys.h"
#include "PinClock.h"
#include "inisettings.h"

namespace {

constexpr quint16 kCrcPolynomial = 0x1021;
constexpr quint16 kCrcInitial = 0xFFFF;
constexpr quint16 kCrcTopBit = 0x8000;
const char kFixedPinPrefix[] = "pincode_";
const char kDayFormat[] = "ddMMyyyy";
constexpr int kWeekDigits = 2;
constexpr int kYearDigits = 4;
constexpr int kDecimal = 10;

QString rememberedKey(const QString& name) {
    return QString::fromLatin1(PhonebookKeys::kLastAccessGroup) + QLatin1Char('/') + name;
}

QString storedCode(const QString& key) {
    if (!inisettings) return QString();
    return Options::decrypt(inisettings->value(key).toString());
}

QString macCode(const QByteArray& key, const QByteArray& message) {
    return StationPinCodes::convertToPin(
        QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256));
}

}  // namespace

quint16 StationPinCodes::crc16citt(const QByteArray& data) {
    quint16 crc = kCrcInitial;
    for (const char byte : data) {
        crc ^= static_cast<quint16>(static_cast<quint8>(byte) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & kCrcTopBit) ? static_cast<quint16>((crc << 1) ^ kCrcPolynomial) : static_cast<quint16>(crc << 1);
    }
    return crc;
}

QString StationPinCodes::convertToPin(const QByteArray& data) {
    return QStringLiteral("%1").arg(crc16citt(data) % kCodeModulus, kCodeDigits, kDecimal, QLatin1Char('0'));
}

void StationPinCodes::generateCodes(const QString& seed) {
    if (seed.startsWith(QLatin1String(kFixedPinPrefix))) {
        fixedCode = seed;
        fixedCode.remove(QLatin1String(kFixedPinPrefix));
        dayCode.clear();
        weekCode.clear();
        return;
    }
    const QByteArray key = seed.toLatin1();
    const QDate today = PinClockNow().date();
    int weekYear = 0;
    const int week = today.weekNumber(&weekYear);
    dayCode = macCode(key, today.toString(QLatin1String(kDayFormat)).toLatin1());
    weekCode = macCode(key, QStringLiteral("%1%2")
                                .arg(week, kWeekDigits, kDecimal, QLatin1Char('0'))
                                .arg(weekYear, kYearDigits, kDecimal, QLatin1Char('0'))
                                .toLatin1());
    fixedCode = macCode(key, key);
}

bool StationPinCodes::verifyCode(const QString& name, const QString& code) {
    if (inisettings) inisettings->remove(PhonebookKeys::kLegacyPinEnciphered);
    // An empty code matches nothing, not even the empty PIN of a bare
    // "pincode_" seed.
    if (code.isEmpty()) return false;
    for (const QString* valid : {&fixedCode, &dayCode, &weekCode}) {
        if (*valid != code) continue;
        if (inisettings) Options::storeCredential(*inisettings, rememberedKey(name), code);
        return true;
    }
    return false;
}

bool StationPinCodes::rememberedCodeOpens(const QString& name) {
    const QString legacy = storedCode(PhonebookKeys::kLegacyPinEnciphered);
    if (!legacy.isEmpty() && verifyCode(name, legacy)) return true;
    const QString remembered = storedCode(rememberedKey(name));
    return !remembered.isEmpty() && verifyCode(name, remembered);
}

void StationPinCodes::convertLegacyCode() {
    if (!inisettings) return;
    // The plain code goes only once its enciphered form is stored.
    const QString plain = inisettings->value(PhonebookKeys::kLegacyPinPlain).toString();
    if (plain.isEmpty() || Options::storeCredential(*inisettings, PhonebookKeys::kLegacyPinEnciphered, plain))
        inisettings->remove(PhonebookKeys::kLegacyPinPlain);
}
