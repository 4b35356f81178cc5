// The model of the editor's playlist panel: one row per playlist entry,
// the display name (unique in the list) as text and the file path under
// Qt::UserRole + 1. Rows move by drag inside the list.
// GUI thread only. Owned by the editor.
#pragma once

#include <QStandardItemModel>

enum : int { PLAYLIST_PATH_ROLE = Qt::UserRole + 1 };

class PlaylistModel : public QStandardItemModel {
    Q_OBJECT
public:
    explicit PlaylistModel(QObject* parent = nullptr) : QStandardItemModel(parent) {}

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    // First row whose path (or display text) equals the text exactly; -1 when none.
    int findPath(const QString& path) const;
    int findFriendlyName(const QString& name) const;
};
