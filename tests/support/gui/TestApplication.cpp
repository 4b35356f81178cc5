#include "TestApplication.h"

#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "IsolatedHome.h"

namespace vexatest {

namespace {

constexpr int kSliceMs = 10;
constexpr int kPauseMs = 1;
// Set in the program's own home, and so in the programs its tests start.
constexpr const char* kProgramHomeVariable = "VEXA_TEST_PROGRAM_HOME";

int argc = 1;
char* argv[] = {program_invocation_short_name, nullptr};
QApplication* application = nullptr;

}  // namespace

void enterTestHome() {
    // A test program that a test started (a child to be killed, say) stays
    // in the home its parent gave it.
    static const std::unique_ptr<IsolatedHome> home = []() -> std::unique_ptr<IsolatedHome> {
        if (std::getenv(kProgramHomeVariable)) return nullptr;
        auto made = std::make_unique<IsolatedHome>(std::string("vexa-") + program_invocation_short_name);
        setenv(kProgramHomeVariable, made->path().c_str(), 1);
        return made;
    }();  // removed at exit
}

namespace {

// The program's home is entered before main, so that it lies under every
// home a test makes for itself: a test's home, when it goes, gives back the
// program's home rather than the user's.
[[maybe_unused]] const bool homeEnteredAtStart = (enterTestHome(), true);

}  // namespace

QApplication& testApplication(const ApplicationMaker& make) {
    if (!application) {
        enterTestHome();
        application = make ? make(argc, argv) : new QApplication(argc, argv);
    }
    return *application;
}

void deleteTestApplication() {
    delete application;
    application = nullptr;
}

bool processUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, kSliceMs);
        QThread::msleep(kPauseMs);
    }
    return true;
}

void processFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, kSliceMs);
        QThread::msleep(kPauseMs);
    }
}

}  // namespace vexatest
