// The playlist panel's list view: rows move inside it, and recordings or
// playlists dragged in from outside are handed on with filesdropped.
// GUI thread only; a child of the editor's form.
#pragma once

#include <QList>
#include <QListView>
#include <QUrl>

class DropList : public QListView {
    Q_OBJECT
public:
    explicit DropList(QWidget* parent = nullptr) : QListView(parent) {}

    bool externalDrop = false;  // a drag from outside with a ".wav" or ".lpl" is over the view

signals:
    void filesdropped(QList<QUrl> urls);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
