#include "RecordOptions.h"

#include <QSettings>

#include "inisettings.h"

RecordOptions LoadRecordOptions() {
    RecordOptions o;
    QSettings fallback(QStringLiteral("Quorvan"), QStringLiteral("v4all"));
    QSettings& s = inisettings ? *inisettings : fallback;
    o.channels = s.value(QStringLiteral("Options/RecordNrChannels"), 0).toInt();
    o.bits = s.value(QStringLiteral("Options/RecordNrBits"), 16).toInt();
    o.returnMode = s.value(QStringLiteral("Options/ReturnStreamRecording"), 0).toInt();
    return o;
}
