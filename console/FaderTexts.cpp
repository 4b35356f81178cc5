#include "FaderTexts.h"

#include <QCoreApplication>
#include <cmath>

namespace {
// Texts translated in the context of the class that shows them.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(ZuzeWindow)
};
}  // namespace

QString MicLevelToolTip(double dB) {
    if (static_cast<int>(dB) < kMicMutedBelowDb) return Texts::tr("Mic level\n-inf dB");
    return Texts::tr("Mic level\n%1 dB").arg(dB, 3, 'f', 1);
}

QString HeadPhoneLevelToolTip(double dB) { return Texts::tr("Headphone level\n%1 dB").arg(dB, 3, 'f', 0); }

QString FaderValueText(double dB) {
    const bool whole = std::floor(dB) == dB;
    return QStringLiteral("%1 dB").arg(dB, 0, 'f', whole ? 0 : 1);
}
