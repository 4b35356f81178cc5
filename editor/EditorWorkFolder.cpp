#include "EditorWorkFolder.h"

#include <QDir>
#include <QStandardPaths>

QString editorWorkFolder() {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/com.quorvan.v4all/VexaShared";
    QDir().mkpath(folder);
    return folder;
}
