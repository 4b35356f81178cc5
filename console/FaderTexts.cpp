#include "FaderTexts.h"

#include <QCoreApplication>
#include <cmath>

namespace {
QString tr(const char* text) { return QCoreApplication::translate("ZuzeWindow", text); }
}  // namespace

QString MicLevelToolTip(double dB) {
    if (static_cast<int>(dB) < kMicMutedBelowDb) return tr("Mic level\n-inf dB");
    return tr("Mic level\n%1 dB").arg(dB, 3, 'f', 1);
}

QString HeadPhoneLevelToolTip(double dB) { return tr("Headphone level\n%1 dB").arg(dB, 3, 'f', 0); }

QString FaderValueText(double dB) {
    const bool whole = std::floor(dB) == dB;
    return QStringLiteral("%1 dB").arg(dB, 0, 'f', whole ? 0 : 1);
}
