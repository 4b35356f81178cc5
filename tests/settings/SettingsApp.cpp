#include "SettingsApp.h"

QApplication& settingsApp() {
    static int argc = 1;
    static char name[] = "test_settings";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);  // kept until exit
    return *instance;
}
