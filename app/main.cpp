#include <QByteArray>
#include <QList>
#include <memory>

#include "AesCloak.h"
#include "AppOSX.h"
#include "LocalHandOver.h"
#include "MainWindow.h"
#include "PortableGuard.h"
#include "PortableMode.h"
#include "ShellGlobals.h"
#include "commandline.h"

int main(int argc, char** argv) {
    commandline.clear();
    for (int i = 0; i < argc; ++i) commandline.append(QByteArray(argv[i]));

    QApplication::setStyle("fusion");
    AppOSX app(argc, argv);
    QCoreApplication::setOrganizationName("Quorvan");
    QCoreApplication::setOrganizationDomain("quorvan.com");
    QCoreApplication::setApplicationName("v4all");

    detectPortableMode(QCoreApplication::applicationDirPath());
    PortableGuard guard;
    if (USBdrive && !guard.acquire(USBPath)) {
        // Another instance runs from this medium: it gets our argument.
        PortableGuard::handOver(commandline.size() > 1 ? commandline.at(1) : QByteArray());
        return PortableGuard::kSecondInstanceExit;
    }

    // A running instance gets our argument (or nothing, which raises it).
    if (!USBdrive && LocalHandOver::sendToRunning(commandline.size() > 1 ? commandline.at(1) : QByteArray())) return 0;

    initAesCloak();
    auto window = std::make_unique<MainWindow>(nullptr);
    QObject::connect(&app, &AppOSX::newURL, window.get(), &MainWindow::newURL);
    QObject::connect(&app, &AppOSX::newPhonebookURL, window.get(), &MainWindow::NewPhonebookURL);
    QObject::connect(&app, &AppOSX::openDropFile, window.get(), &MainWindow::openDropFile);
    window->show();
    QApplication::exec();
    window.reset();
    return 0;
}
