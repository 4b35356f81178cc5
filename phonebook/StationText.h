// Reading and writing the fixed-width text fields of station records.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>

// A field read as UTF-8 up to its first NUL.
inline QString StationText(const char* field, size_t size) {
    return QString::fromUtf8(field, static_cast<int>(strnlen(field, size)));
}

// Stores text as UTF-8 when it fits with its NUL; otherwise the field is
// left empty, as the station lists do with values too long for a field.
inline void SetStationText(char* field, size_t size, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::memset(field, 0, size);
    if (static_cast<size_t>(bytes.size()) < size) std::memcpy(field, bytes.constData(), bytes.size());
}
