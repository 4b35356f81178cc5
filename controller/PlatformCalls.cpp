#include "PlatformCalls.h"

namespace controllerplatform {

QString GetDeviceName() { return QString(); }
void CallForward(const QString&) {}
void CallStatus(int, const QString&, int) {}
void setDoNotDisturb(bool) {}

}  // namespace controllerplatform

QByteArray SipUserAgent = QByteArrayLiteral("VEXA Atlas");
