// The application object of the controller tests ends with the tests, so
// the widgets the platform made for it are released while it still exists.
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

class ApplicationEnd : public testing::Environment {
public:
    void TearDown() override { delete QCoreApplication::instance(); }
};

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ApplicationEnd);

}  // namespace
