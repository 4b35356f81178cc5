// The platform services the controller calls (device name, call
// forwarding, call status, do-not-disturb), gathered in one place; they go
// to the desktop platform object.
// Threads: GUI thread.
#pragma once

#include <QString>

namespace controllerplatform {

// The computer's name for guests; empty while the platform gives none.
QString GetDeviceName();
void CallForward(const QString& number);
void CallStatus(int status, const QString& party, int protocol);
void setDoNotDisturb(bool on);

}  // namespace controllerplatform
