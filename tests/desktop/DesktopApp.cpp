#include "DesktopApp.h"

#include <gtest/gtest.h>
#include <memory>

#include "PulseNullDevices.h"
#include "SessionBus.h"

namespace {

std::unique_ptr<vexatest::PulseNullDevices> audioServer;
bool audioServerTried = false;
bool audioServerUp = false;
std::string audioServerError;

// The whole program runs in a home of its own (tests may make their own) with
// a session bus of its own; the bus outlives the application object.
class AppEnvironment : public testing::Environment {
public:
    void SetUp() override {
        vexatest::enterTestHome();
        startPrivateBus();
    }
    void TearDown() override {
        vexatest::deleteTestApplication();
        audioServer.reset();
        stopPrivateBus();
    }
};

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

bool ensureAudioServer(std::string* error) {
    if (!audioServerTried) {
        audioServerTried = true;
        audioServer = std::make_unique<vexatest::PulseNullDevices>();
        audioServerUp = audioServer->start(&audioServerError);
    }
    if (!audioServerUp) *error = audioServerError;
    return audioServerUp;
}
