#include "DialogsApp.h"

#include <QElapsedTimer>
#include <QThread>

#include "IsolatedHome.h"

namespace {
constexpr int kSliceMs = 10;
}

QApplication& dialogsApp() {
    static vexatest::IsolatedHome home("vexa-dialogs");
    static int argc = 1;
    static char name[] = "test_dialogs";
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

void processFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, kSliceMs);
        QThread::msleep(1);
    }
}
