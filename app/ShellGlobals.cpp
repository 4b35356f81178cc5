#include "ShellGlobals.h"

#include <QFileInfo>

#include "PortableMode.h"

float fontsize = 40.0f;
QString USBPath;
MainWindow* static_winprt = nullptr;

void detectPortableMode(const QString& programDir) {
    USBdrive = false;
    USBPath = QString();
    if (programDir.isEmpty()) return;
    if (QFileInfo(programDir + kPortableSubfolder + kPortableSettingsFile).isFile()) {
        USBdrive = true;
        USBPath = programDir;
    }
}
