#include "ShellApp.h"

#include <QDir>
#include <QSettings>

#include "AesCloak.h"
#include "AppOSX.h"
#include "DataFolder.h"
#include "commandline.h"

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

void freshProgramFiles() {
    QSettings store("Quorvan", "v4all");
    store.clear();
    store.sync();
    QDir(StandardDataFolder()).removeRecursively();
    commandline = {QByteArray("vexa")};
}
