#include "PlayFileMessage.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "WaveChunkList.h"

namespace {

// From here on SetPlayFile's results name an unsupported data format.
constexpr int kFirstFormatError = 6;

// Texts translated in the context of the class that shows them.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ZuzeBase)
};

}  // namespace

QString PlayFileFailureReason(const QString& name, int r) {
    if (!QFileInfo::exists(name)) return Texts::tr("File not found");
    if (r == WAVE_STATUS_BAD_BITS) return Texts::tr("Only 16, 24 or 32-bit files allowed.");
    if (r == WAVE_STATUS_BAD_RATE) return Texts::tr("Unsupported sample-rate.");
    if (r < kFirstFormatError) return Texts::tr("File error %1").arg(r);
    return Texts::tr("Unsupported data Format %1").arg(r);
}

PlayFileMessage PlayFileFailureMessage(const QString& name, int r) {
    PlayFileMessage m;
    const QString reason = PlayFileFailureReason(name, r);
    if (name.endsWith(QLatin1String(".lpl"), Qt::CaseInsensitive)) {
        m.show = true;
        m.title = Texts::tr("Can not load playlist");
        m.text = QFileInfo::exists(name) ? Texts::tr("At least one file has %1").arg(reason)
                                         : Texts::tr("Maybe a referred file doesn't exist?");
    } else if (name.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive) ||
               name.endsWith(QLatin1String(".bwf"), Qt::CaseInsensitive)) {
        m.show = true;
        m.title = Texts::tr("Can not load file");
        m.text = reason;
    }
    return m;
}
