#include "DropList.h"

#include <QDragEnterEvent>
#include <QMimeData>

void DropList::dragEnterEvent(QDragEnterEvent* event) {
    externalDrop = false;
    const QMimeData* data = event->mimeData();
    if (data->hasFormat("text/uri-list") && data->hasUrls())
        for (const QUrl& url : data->urls()) {
            const QString text = url.toString();
            if (text.endsWith(".wav", Qt::CaseInsensitive) || text.endsWith(".lpl", Qt::CaseInsensitive))
                externalDrop = true;
        }
    if (externalDrop)
        event->acceptProposedAction();
    else
        QListView::dragEnterEvent(event);
}

void DropList::dragMoveEvent(QDragMoveEvent* event) {
    if (!externalDrop) QListView::dragMoveEvent(event);
}

void DropList::dropEvent(QDropEvent* event) {
    if (event->mimeData()->hasUrls()) emit filesdropped(event->mimeData()->urls());
    if (externalDrop) {
        event->acceptProposedAction();
        externalDrop = false;
    } else {
        QListView::dropEvent(event);
    }
}
