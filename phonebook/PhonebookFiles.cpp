#include "PhonebookFiles.h"

#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cstdint>

#include "PhonebookKeys.h"
#include "ZipReader.h"
#include "phonebookIO.h"

bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool WriteEncipheredBook(const QString& path, QByteArray text) {
    const QByteArray stored = phonebookIO::EncryptPhonebookData(text);
    if (stored.size() <= static_cast<int>(sizeof kEncryptedPrefix - 1)) {
        qWarning("phone books: %s not written: the station list could not be enciphered", qPrintable(path));
        return false;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        qWarning("phone books: cannot write %s: %s", qPrintable(path), qPrintable(out.errorString()));
        return false;
    }
    if (out.write(stored) != stored.size() || !out.commit()) {
        qWarning("phone books: writing %s failed: %s", qPrintable(path), qPrintable(out.errorString()));
        return false;
    }
    return true;
}

int CsvHeaderLength(const QByteArray& text) {
    int end = 0;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    while (end < text.size() && (text[end] == '\n' || text[end] == '\r')) ++end;
    return end;
}

QString AddressWithoutPassword(const QString& address) {
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.password().isEmpty()) return address;
    return url.toString(QUrl::RemovePassword);
}

qint64 UnpackedArchiveBytes(const ZipReader& archive) {
    // Summed with a ceiling, so that absurd sizes cannot wrap around.
    constexpr uint64_t kCeiling = static_cast<uint64_t>(INT64_MAX) / 2;
    uint64_t total = 0;
    for (int i = 0; i < archive.entryCount() && total < kCeiling; ++i) {
        const ZipEntryInfo entry = archive.entry(i);
        if (!entry.directory) total += std::min(entry.size, kCeiling);
    }
    return static_cast<qint64>(std::min(total, kCeiling));
}
