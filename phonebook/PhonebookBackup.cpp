// The phone-book set: backup copies of the phone-book files scrambled with a
// password, and taking them back.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "PhonebookFiles.h"
#include "cryptXOR.h"
#include "phonebookIO.h"

namespace {

// The files a restore takes back: the books' names in either case.
const QStringList kRestoredPatterns = {QStringLiteral("*.csv"), QStringLiteral("*.txt")};
const char kStagingSuffix[] = ".restore";
const char kRetiredSuffix[] = ".old";

// The scrambler keyed with the password (its first 24 bytes in the local
// 8-bit encoding), the random generator seeded.
void setPasswordKey(cryptXOR& scrambler, const QString& password) {
    scrambler.setKey(password.toLocal8Bit().constData());
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

QString withoutSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

}  // namespace

bool phonebookIO::BackupPhoneBooks(QString folder, QString password) {
    if (folder.isEmpty()) return false;
    QDir target(folder);
    target.removeRecursively();
    if (!QDir().mkpath(folder)) {
        qWarning("phone-book backup: cannot create %s", qPrintable(folder));
        return false;
    }
    if (password.isEmpty()) return false;

    cryptXOR scrambler;
    setPasswordKey(scrambler, password);

    QStringList files;
    for (int b = 0; b < phonebookCount; ++b) {
        const QString& name = phonebooks[b]->fileName;
        if (!name.isEmpty() && !files.contains(name)) files.append(name);
    }
    for (const QString& name : files) {
        if (!IsPlainFileName(name) || phonebookDir.isEmpty()) continue;
        QFile in(phonebookDir + name);
        if (!in.open(QIODevice::ReadOnly)) continue;
        QByteArray data = in.readAll();
        in.close();
        const QByteArray plain = DecryptPhonebookData(data);
        if (!plain.isEmpty()) data = plain;  // a file in clear is taken as it is
        if (data.isEmpty()) continue;

        const uint8_t* scrambled = scrambler.encrypt(data.constData(), static_cast<uint32_t>(data.size()));
        if (!scrambled) return false;
        QSaveFile out(target.filePath(name));
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(reinterpret_cast<const char*>(scrambled), scrambler.outLength) !=
                static_cast<qint64>(scrambler.outLength) ||
            !out.commit()) {
            qWarning("phone-book backup: cannot write %s", qPrintable(target.filePath(name)));
            return false;
        }
    }
    return true;
}

bool phonebookIO::RestorePhoneBooks(QString folder, QString password) {
    // Without a password the copies are taken as they are: older backups
    // kept the books unscrambled.
    if (folder.isEmpty() || phonebookDir.isEmpty()) return false;
    const QDir source(folder);
    if (!source.exists()) return false;
    // Plain files only: a link would bring in whatever it points at, and
    // reading a pipe would never end.
    QStringList names;
    for (const QFileInfo& entry : source.entryInfoList(kRestoredPatterns, QDir::Files | QDir::System, QDir::NoSort)) {
        if (entry.isSymLink() || !entry.isFile())
            qWarning("phone-book restore: %s is not a plain file and is left out", qPrintable(entry.fileName()));
        else
            names.append(entry.fileName());
    }
    if (names.isEmpty()) return false;

    cryptXOR scrambler;
    setPasswordKey(scrambler, password);

    // Every copy is opened before the phone-book folder is touched.
    std::vector<std::pair<QString, QByteArray>> books;
    for (const QString& name : names) {
        if (!IsPlainFileName(name)) return false;
        QFile in(source.filePath(name));
        if (!in.open(QIODevice::ReadOnly)) return false;
        // No larger than a downloaded book may be.
        QByteArray data = in.read(kMaxDownloadBytes + 1);
        if (data.size() > kMaxDownloadBytes) {
            qWarning("phone-book restore: %s is larger than %lld MiB; nothing is restored", qPrintable(name),
                     static_cast<long long>(kMaxDownloadBytes / kBytesPerMiB));
            return false;
        }
        QByteArray text;
        if (password.isEmpty()) {
            // A book in the enciphered form of this machine is taken in
            // clear, so that it is not wrapped twice.
            const QByteArray deciphered = DecryptPhonebookData(data);
            text = deciphered.isEmpty() ? data : deciphered;
        } else if (const char* plain = scrambler.decrypt(data.constData(), static_cast<uint32_t>(data.size()))) {
            text = QByteArray(plain, static_cast<int>(scrambler.outLength));
        }
        // A station list starts with text; a copy that is scrambled (or
        // scrambled with another password) does not.
        if (text.isEmpty() || !QChar::fromLatin1(text[0]).isPrint()) {
            qWarning("phone-book restore: %s does not open with this password", qPrintable(name));
            return false;
        }
        books.emplace_back(name, text);
    }

    // Written beside the phone-book folder, then swapped in.
    const QString current = withoutSlash(phonebookDir);
    const QString staging = current + QLatin1String(kStagingSuffix);
    const QString retired = current + QLatin1String(kRetiredSuffix);
    QDir(staging).removeRecursively();
    if (!QDir().mkpath(staging)) {
        qWarning("phone-book restore: cannot create %s", qPrintable(staging));
        return false;
    }
    for (auto& [name, text] : books) {
        if (!WriteEncipheredBook(staging + QLatin1Char('/') + name, text)) {
            QDir(staging).removeRecursively();
            return false;
        }
    }
    QDir(retired).removeRecursively();
    if (QDir(current).exists() && !QDir().rename(current, retired)) {
        qWarning("phone-book restore: cannot move %s aside", qPrintable(current));
        QDir(staging).removeRecursively();
        return false;
    }
    if (!QDir().rename(staging, current)) {
        qWarning("phone-book restore: cannot move the restored books into %s", qPrintable(current));
        QDir().rename(retired, current);
        QDir(staging).removeRecursively();
        return false;
    }
    QDir(retired).removeRecursively();
    return true;
}
