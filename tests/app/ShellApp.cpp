#include "ShellApp.h"

#include <QElapsedTimer>
#include <QThread>

#include "AesCloak.h"
#include "AppOSX.h"
#include "IsolatedHome.h"

AppOSX& shellApp() {
    static vexatest::IsolatedHome home("vexa-shell");
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static AppOSX* instance = [] {
        auto* app = new AppOSX(argc, argv);  // kept until exit
        QCoreApplication::setOrganizationName("Quorvan");
        QCoreApplication::setApplicationName("v4all");
        initAesCloak();
        return app;
    }();
    return *instance;
}

bool processUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
