#include "ConsoleApp.h"

#include <QElapsedTimer>
#include <QThread>

#include "IsolatedHome.h"

namespace {
constexpr int kSliceMs = 10;
}

QApplication& consoleApp() {
    static vexatest::IsolatedHome home("vexa-console");
    static int argc = 1;
    static char name[] = "test_console";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);  // kept until exit
    return *instance;
}

bool processUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, kSliceMs);
        QThread::msleep(1);
    }
    return true;
}
