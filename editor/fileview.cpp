#include "fileview.h"

#include <QApplication>
#include <QStyle>

QFileInfo companionVideoInfo(const QFileInfo& file) {
    return QFileInfo(file.absolutePath() + "/" + file.completeBaseName() + ".mp4");
}

fileview::fileview(QObject* parent) : QFileSystemModel(parent), videoIcon(":/mime_video") {
    // Without the shell's image the style's media icon marks the video.
    if (videoIcon.availableSizes().isEmpty())
        videoIcon = QApplication::style()->standardIcon(QStyle::SP_MediaPlay);
}

QVariant fileview::data(const QModelIndex& index, int role) const {
    if (index.isValid() && index.column() == 0) {
        if (role == Qt::DecorationRole && companionVideoInfo(fileInfo(index)).exists()) return videoIcon;
        if (role == Qt::EditRole) return fileInfo(index).completeBaseName();
    }
    return QFileSystemModel::data(index, role);
}

bool fileview::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role == Qt::EditRole && index.isValid() && index.column() == 0) {
        const QString name = value.toString() + "." + fileInfo(index).suffix();
        return QFileSystemModel::setData(index, name, role);
    }
    return QFileSystemModel::setData(index, value, role);
}
