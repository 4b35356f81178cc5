// The model of the editor's file list: the recordings folder, with a video
// icon for a recording that has a companion video and in-place renames that
// keep the file's suffix.
// GUI thread only. Owned by the editor, re-created for every folder.
#pragma once

#include <QFileInfo>
#include <QFileSystemModel>
#include <QIcon>

// The video that may accompany a recording: same folder, same complete
// base name, suffix ".mp4".
QFileInfo companionVideoInfo(const QFileInfo& file);

class fileview : public QFileSystemModel {
    Q_OBJECT
public:
    explicit fileview(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    QIcon videoIcon;
};
