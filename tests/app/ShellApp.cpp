#include "ShellApp.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSettings>

#include "AesCloak.h"
#include "AppOSX.h"
#include "DataFolder.h"
#include "commandline.h"

namespace {

// The application object ends with the tests, so the widgets the platform
// made for it (the incoming-call notice) are released while it still exists.
class ApplicationEnd : public testing::Environment {
public:
    void TearDown() override { vexatest::deleteTestApplication(); }
};

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new ApplicationEnd);

}  // namespace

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

BoxAnswerer::BoxAnswerer() {
    QObject::connect(&poll, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            texts << box->text();
            if (!box->buttons().isEmpty())
                box->buttons().first()->click();
            else
                box->reject();
            return;
        }
    });
    poll.start(10);
}
