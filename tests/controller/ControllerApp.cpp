// The application object of the controller tests ends with the tests, so
// the widgets the platform made for it are released while it still exists.
#include <gtest/gtest.h>

#include "TestApplication.h"

namespace {

class ApplicationEnd : public testing::Environment {
public:
    void TearDown() override { vexatest::deleteTestApplication(); }
};

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ApplicationEnd);

}  // namespace
