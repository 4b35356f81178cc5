#include "ShellApp.h"

#include "AesCloak.h"
#include "AppOSX.h"

AppOSX& shellApp() {
    static AppOSX* instance = static_cast<AppOSX*>(&vexatest::testApplication([](int& argc, char** argv) {
        auto* app = new AppOSX(argc, argv);
        QCoreApplication::setOrganizationName("Quorvan");
        QCoreApplication::setApplicationName("v4all");
        initAesCloak();
        return app;
    }));
    return *instance;
}
