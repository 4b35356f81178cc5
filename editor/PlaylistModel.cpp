#include "PlaylistModel.h"

int PlaylistModel::findPath(const QString& path) const {
    for (int row = 0; row < rowCount(); ++row)
        if (index(row, 0).data(PLAYLIST_PATH_ROLE).toString() == path) return row;
    return -1;
}

int PlaylistModel::findFriendlyName(const QString& name) const {
    for (int row = 0; row < rowCount(); ++row)
        if (index(row, 0).data(Qt::DisplayRole).toString() == name) return row;
    return -1;
}
