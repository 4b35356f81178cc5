#include "PhonebookFiles.h"

#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <cstdint>

#include "PhonebookKeys.h"
#include "StationCsvColumns.h"
#include "StationCsvReader.h"
#include "StationCsvSplitter.h"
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

namespace {

// The text the station reader sees: up to its first NUL byte.
int readableLength(const QByteArray& text) {
    const int nul = static_cast<int>(text.indexOf('\0'));
    return nul < 0 ? static_cast<int>(text.size()) : nul;
}

}  // namespace

StationListProblem WhyNoStations(const QByteArray& text) {
    if (text.isEmpty()) return StationListProblem::Empty;
    if (text.contains('\0')) return StationListProblem::NotText;
    int position = 0;
    const char* line = nullptr;
    int length = 0;
    if (!NextStationLine(text.constData(), readableLength(text), &position, &line, &length) || length <= 0 ||
        length > kStationLineMax)
        return StationListProblem::NoHeader;
    int known = 0;
    int field = 0;
    bool more = true;
    char name[kStationFieldText];
    for (int i = 0; i < kStationMaxColumns && more; ++i) {
        SplitStationField(line, length, &field, name, sizeof name, &more);
        if (StationColumnFind(name) != COLUMN_NONE) ++known;
    }
    return known < kStationMinKnownColumns ? StationListProblem::NoHeader : StationListProblem::NoStations;
}

int StationLinesIn(const QByteArray& text) {
    const int end = readableLength(text);
    int position = 0;
    const char* line = nullptr;
    int length = 0;
    if (!NextStationLine(text.constData(), end, &position, &line, &length)) return 0;  // the header
    int lines = 0;
    while (NextStationLine(text.constData(), end, &position, &line, &length) && length > 0)
        if (length <= kStationLineMax) ++lines;
    return lines;
}
