#include "DataFolder.h"

#include <QStandardPaths>

namespace {

const char kDataFolderName[] = "/com.quorvan.v4all/";

}  // namespace

QString StandardDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + kDataFolderName;
}
