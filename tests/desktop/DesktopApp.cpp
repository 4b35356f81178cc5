#include "DesktopApp.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

#include "IsolatedHome.h"
#include "PulseNullDevices.h"
#include "SessionBus.h"

namespace {

int argc = 1;
char name[] = "test_desktop";
char* argv[] = {name, nullptr};
std::unique_ptr<QApplication> app;
std::unique_ptr<vexatest::IsolatedHome> programHome;
std::unique_ptr<vexatest::PulseNullDevices> audioServer;
bool audioServerTried = false;
bool audioServerUp = false;
std::string audioServerError;

// The whole program runs in a home of its own (tests may make their own) with
// a session bus of its own; both outlive the application object.
class AppEnvironment : public testing::Environment {
public:
    void SetUp() override {
        programHome = std::make_unique<vexatest::IsolatedHome>("vexa-desktop");
        startPrivateBus();
    }
    void TearDown() override {
        app.reset();
        audioServer.reset();
        stopPrivateBus();
        programHome.reset();
    }
};

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

QApplication& desktopApp() {
    if (!app) app = std::make_unique<QApplication>(argc, argv);
    return *app;
}

bool ensureAudioServer(std::string* error) {
    if (!audioServerTried) {
        audioServerTried = true;
        audioServer = std::make_unique<vexatest::PulseNullDevices>();
        audioServerUp = audioServer->start(&audioServerError);
    }
    if (!audioServerUp) *error = audioServerError;
    return audioServerUp;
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
