// The settings member of the data archive: every key of the store, with
// credentials taken out of the machine-bound encryption and scrambled with
// the archive password, and the home folder written as "%userprofile%".
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <ctime>
#include <cstdlib>

#include "DataArchive.h"
#include "Options.h"
#include "cryptXOR.h"

namespace {

const char kHomePlaceholder[] = "%userprofile%";

// Text that does not read as an integer: the only values converted.
bool convertible(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return false;
    bool isInteger = false;
    value.toString().toLongLong(&isInteger);
    return !isInteger;
}

void seedScrambler() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

}  // namespace

bool Options::BackupSettings(QSettings* zuze, QString iniPath, QString password) {
    if (password.isEmpty() || !zuze || zuze->allKeys().isEmpty()) return false;
    QFile::remove(iniPath);
    QSettings ini(iniPath, QSettings::IniFormat);
    const QString home = QDir::homePath();
    seedScrambler();
    cryptXOR scrambler;
    scrambler.setKey(password.toLocal8Bit().constData());
    for (const QString& key : zuze->allKeys()) {
        const QVariant value = zuze->value(key);
        ini.setValue(key, value);
        if (!convertible(value)) continue;
        const QString text = value.toString();
        const QByteArray plain = decrypt(text).toUtf8();
        if (!plain.isEmpty()) {
            if (!scrambler.encrypt(plain.constData(), static_cast<uint32_t>(plain.size()))) return false;
            const QByteArray scrambled(reinterpret_cast<const char*>(scrambler.out),
                                       static_cast<qsizetype>(scrambler.outLength));
            ini.setValue(key, QString::fromLatin1(scrambled.toBase64()));
        } else if (!home.isEmpty() && text.contains(home)) {
            ini.setValue(key, QString(text).replace(home, kHomePlaceholder));
        }
    }
    ini.sync();
    return ini.status() == QSettings::NoError;
}

bool Options::RestoreSettings(QString iniPath, QSettings* zuze, QString password) {
    if (!zuze || !QFileInfo::exists(iniPath)) return false;
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError || ini.allKeys().isEmpty()) return false;
    const QString home = QDir::homePath();
    seedScrambler();
    cryptXOR scrambler;
    scrambler.setKey(password.toLocal8Bit().constData());

    // Everything is converted first; the store changes only at the end.
    SettingsSnapshot restored;
    for (const QString& key : ini.allKeys()) {
        QVariant value = ini.value(key);
        if (!password.isEmpty() && convertible(value)) {
            const QString text = value.toString();
            const QByteArray token = QByteArray::fromBase64(text.toLatin1());
            const char* plain = scrambler.decrypt(token.constData(), static_cast<uint32_t>(token.size()));
            if (plain && QChar(QLatin1Char(plain[0])).isPrint()) {
                // A credential the key store cannot encipher now (a refused
                // key file) would be stored empty: nothing is restored.
                value = encrypt(QString::fromUtf8(plain));
                if (value.toString().isEmpty()) return false;
            } else if (text.contains(kHomePlaceholder))
                value = QString(text).replace(kHomePlaceholder, home);
        }
        restored.append({key, value});
    }
    const SettingsSnapshot before = takeSettingsSnapshot(*zuze);
    if (replaceSettings(*zuze, restored)) return true;
    replaceSettings(*zuze, before);
    return false;
}
