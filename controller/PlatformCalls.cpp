#include "PlatformCalls.h"

#include "xplatform.h"

namespace controllerplatform {

QString GetDeviceName() { return platform.GetDeviceName(); }
void CallForward(const QString& number) { platform.CallForward(number); }
void CallStatus(int status, const QString& party, int protocol) { platform.CallStatus(status, party, protocol); }
void setDoNotDisturb(bool on) { platform.setDoNotDisturb(on); }

}  // namespace controllerplatform
