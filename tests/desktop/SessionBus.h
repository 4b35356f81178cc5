// A private D-Bus session bus for the whole test program, started before
// the first test (so Qt's session connection is made on it), and a stand-in
// for the desktop portal's appearance setting that a test can put on it.
#pragma once

#include <QString>
#include <memory>

class FakePortal;
class QDBusConnection;
class QThread;

// Started before the first test and stopped after the application object
// is gone (DesktopApp.cpp).
void startPrivateBus();
void stopPrivateBus();

// The bus address, empty when the bus did not start.
QString privateBusAddress();

// While it lives, org.freedesktop.portal.Desktop on the private bus answers
// Settings.Read("org.freedesktop.appearance", "color-scheme") with scheme.
class PortalOnBus {
public:
    explicit PortalOnBus(unsigned scheme);
    ~PortalOnBus();
    bool registered() const { return registered_; }

private:
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<FakePortal> portal_;
    std::unique_ptr<QDBusConnection> connection_;
    bool registered_ = false;
};
