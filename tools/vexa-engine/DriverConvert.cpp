#include "DriverConvert.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "CZuzeLib.h"

int RunDriverConvert(const std::string& file, const std::string& folder, std::string& error) {
    static int argc = 1;
    static char name[] = "vexa-engine";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    CZuzeLib lib;
    lib.m_recordFolder = QDir(QString::fromLocal8Bit(folder.c_str())).absolutePath();
    if (!QDir().mkpath(lib.m_recordFolder)) {
        error = "cannot make " + folder;
        return 1;
    }
    const QString source = QString::fromLocal8Bit(file.c_str());
    const QString result = lib.ConvertFile(source);
    if (result.isEmpty()) {
        error = "cannot convert " + file;
        return 1;
    }
    if (result == source && !source.endsWith(".wav", Qt::CaseInsensitive) &&
        !source.endsWith(".bwf", Qt::CaseInsensitive)) {
        error = "not an audio file: " + file;
        return 1;
    }
    std::printf("converted=%s\n", result.toLocal8Bit().constData());
    return 0;
}
