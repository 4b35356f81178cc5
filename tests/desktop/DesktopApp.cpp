#include "DesktopApp.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

#include "IsolatedHome.h"

namespace {

int argc = 1;
char name[] = "test_desktop";
char* argv[] = {name, nullptr};
std::unique_ptr<QApplication> app;
std::unique_ptr<vexatest::IsolatedHome> programHome;

// The whole program runs in a home of its own; tests may make their own.
class AppEnvironment : public testing::Environment {
public:
    void SetUp() override { programHome = std::make_unique<vexatest::IsolatedHome>("vexa-desktop"); }
    void TearDown() override {
        app.reset();
        programHome.reset();
    }
};

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

QApplication& desktopApp() {
    if (!app) app = std::make_unique<QApplication>(argc, argv);
    return *app;
}

bool processUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}
