// Playlists in the editor: opening one into the panel, creating one from
// the file list's selection, dropped files, reordering, removing and
// renaming rows, each rewriting the playlist file.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QTreeView>
#include <algorithm>
#include <cstring>

#include "CenterBox.h"
#include "DropList.h"
#include "Edit.h"
#include "Envelope.h"
#include "PlaylistModel.h"
#include "filepublish.h"
#include "fileview.h"
#include "playlist.h"

namespace {

FileToPublish emptyRecord() {
    FileToPublish r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// A display text not yet used in the panel (by a row other than exceptRow,
// nor by the rows about to be added): the text, else "1_" + text, ...
QString uniqueName(const PlaylistModel& model, const QStringList& adding, const QString& text, int exceptRow = -1) {
    auto used = [&](const QString& t) {
        if (adding.contains(t)) return true;
        for (int row = 0; row < model.rowCount(); ++row)
            if (row != exceptRow && model.index(row, 0).data(Qt::DisplayRole).toString() == t) return true;
        return false;
    };
    if (!used(text)) return text;
    for (int n = 1;; ++n) {
        const QString candidate = QString("%1_%2").arg(n).arg(text);
        if (!used(candidate)) return candidate;
    }
}

QStandardItem* rowItem(const QString& text, const QString& path) {
    auto* item = new QStandardItem(text);
    item->setData(path, PLAYLIST_PATH_ROLE);
    item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled);
    return item;
}

}  // namespace

void Edit::connectPlaylistPanel() {
    Playlistview->setModel(playlistModel);
    connect(playlistModel, &QAbstractItemModel::rowsRemoved, this, &Edit::rowsRemoved);
    connect(playlistModel, &QStandardItemModel::itemChanged, this, &Edit::PlayListItemChanged);
    connect(Playlistview->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &Edit::PlaylistselectionChanged);
    connect(Playlistview, &DropList::filesdropped, this, &Edit::filesdropped);
    connect(Playlistview, &QListView::clicked, this, [this] { m_openMode = EDIT_OPEN_PLAYLIST; });
}

// Opens a playlist file: its entries with their own parts, read by the
// renderer, and one panel row each. False when it holds no entry.
bool Edit::openPlaylist(const QString& path) {
    const bool removing = m_removingRows;
    m_removingRows = true;
    if (playlistModel) {
        Playlistview->show();
        playlistModel->clear();
    }
    m_playlist = std::make_unique<playlist>();
    const int count = m_playlist->LoadFile(path, false);
    if (count <= 0) {
        m_playlist.reset();
        if (playlistModel) {
            Playlistview->hide();
            playlistModel->clear();
        }
        m_removingRows = removing;
        return false;
    }
    FileToPublish* source = m_playlist->entries();
    for (int i = 0; i < count; ++i) {
        // Rows and entries are matched by display name: an entry without
        // one takes the file name its row shows.
        if (PublishDisplayName(source[i]).isEmpty())
            SetPublishDisplayName(source[i], QFileInfo(PublishPath(source[i])).fileName());
        FileToPublish r = emptyRecord();
        std::memcpy(r.path, source[i].path, sizeof r.path);
        std::memcpy(r.displayName, source[i].displayName, sizeof r.displayName);
        if (source[i].partCount > 0 && source[i].parts) {
            r.partCount = source[i].partCount;
            r.parts = new PublishPart[size_t(r.partCount)];
            std::memcpy(r.parts, source[i].parts, sizeof(PublishPart) * size_t(r.partCount));
        }
        m_entries.push_back(r);
    }
    m_entryCount = count;
    newFilePublish();
    if (playlistModel) {
        for (const FileToPublish& r : m_entries) {
            const QString entryPath = PublishPath(r);
            playlistModel->appendRow(rowItem(PublishDisplayName(r), entryPath));
        }
        const int w = Playlistview->sizeHintForColumn(0);
        Playlistview->setMaximumWidth(w + w / 4);
    }
    m_openMode = EDIT_OPEN_PLAYLIST;
    m_removingRows = removing;
    return true;
}

void Edit::on_CreateplaylistAction() {
    if (m_path.endsWith(".lpl", Qt::CaseInsensitive)) return;
    const QString base = QFileInfo(m_path).baseName();
    emit ChooseName(this, SLOT(newPlaylistname(QString, QString)), CreateplaylistAction->text(), tr("Name"),
                    tr("Create a new playlist starting with ") + base, base, QString());
}

void Edit::newPlaylistname(QString name, QString) {
    if (name.isEmpty()) return;
    QString path = m_recordFolder + "/" + name + ".lpl";
    if (QFileInfo::exists(path)) {
        QString candidate;
        for (int n = 0;; ++n) {
            candidate = QString("%1_%2").arg(name).arg(n);
            if (!QFileInfo::exists(m_recordFolder + "/" + candidate + ".lpl")) break;
        }
        QMessageBox box(QMessageBox::Question, tr("File exists"), tr("Use ") + candidate + tr(".lpl instead ?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        CenterBox(&box);
        if (box.exec() != QMessageBox::Ok) return;
        path = m_recordFolder + "/" + candidate + ".lpl";
    }
    showOnWaveform(nullptr, 0, 0);
    clearFTP();
    for (const QModelIndex& index : fileView->selectionModel()->selectedIndexes()) {
        if (index.column() != 0 || !fileModel) continue;
        FileToPublish r = emptyRecord();
        SetPublishPath(r, fileModel->filePath(index));
        SetPublishDisplayName(r, fileModel->fileName(index));
        m_entries.push_back(r);
    }
    m_entryCount = int(m_entries.size());
    newFilePublish();
    m_playlist = std::make_unique<playlist>();
    if (m_entryCount > 0) m_pendingOpen = true;
    const bool written = m_playlist->NewFile(path, m_entryCount, m_entries.data());
    m_path = path;
    if (!written) {
        m_pendingOpen = false;
        critical(tr("File error"), tr("File cannot be saved"));
    }
    // The open file's entries were replaced: show the first again.
    m_currentIndex = 0;
    setEnvToSelected();
}

void Edit::NewPlaylistFile(QString path) {
    if (!path.isEmpty()) filesdropped({QUrl::fromLocalFile(path)});
}

void Edit::filesdropped(QList<QUrl> urls) {
    if (!playlistModel) return;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        QList<QStandardItem*> rows;
        QStringList adding;
        if (path.endsWith(".lpl", Qt::CaseInsensitive)) {
            playlist dropped;
            const int n = dropped.LoadFile(path, false);
            for (int i = 0; i < n; ++i) {
                const FileToPublish& e = dropped.entries()[i];
                QString name = PublishDisplayName(e);
                if (name.isEmpty()) name = QFileInfo(PublishPath(e)).fileName();
                // Rows of one playlist keep their names among themselves.
                const QString text = playlistModel->findFriendlyName(name) >= 0 ? uniqueName(*playlistModel, adding, name)
                                                                                  : name;
                adding << text;
                rows << rowItem(text, PublishPath(e));
            }
        } else if (!path.isEmpty()) {
            rows << rowItem(uniqueName(*playlistModel, adding, QFileInfo(path).fileName()), path);
        }
        for (QStandardItem* row : rows) playlistModel->appendRow(row);
        if (!rows.isEmpty()) PlaylistChanged();
    }
    const int w = Playlistview->sizeHintForColumn(0);
    Playlistview->setMaximumWidth(w + w / 4);
    emit NewPlayFile(QString());
}

// Rebuilds the entries in the rows' order and rewrites the playlist. The
// entry under edit stays under edit wherever its row went: nothing is
// opened or shown anew, so no leave question comes while rows are dropped
// or dragged. When its row is gone, nothing is shown until a row is chosen.
void Edit::PlaylistChanged() {
    if (!playlistModel) return;
    const int rows = playlistModel->rowCount();
    std::vector<FileToPublish> fresh(size_t(rows), emptyRecord());
    std::vector<bool> taken(m_entries.size(), false);
    int currentRow = -1;
    for (int row = 0; row < rows; ++row) {
        const QString text = playlistModel->index(row, 0).data().toString();
        bool filled = false;
        for (size_t i = 0; i < m_entries.size() && int(i) < m_entryCount; ++i)
            if (!taken[i] && PublishDisplayName(m_entries[i]) == text) {
                fresh[size_t(row)] = m_entries[i];
                taken[i] = true;
                filled = true;
                if (m_currentEntry == &m_entries[i]) currentRow = row;
                break;
            }
        if (!filled) {
            SetPublishPath(fresh[size_t(row)], playlistModel->index(row, 0).data(PLAYLIST_PATH_ROLE).toString());
            SetPublishDisplayName(fresh[size_t(row)], text);
        }
    }
    // The waveform never points at a record that goes.
    if (currentRow < 0) showOnWaveform(nullptr, 0, 0);
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (!taken[i]) ReleaseFileToPublish(&m_entries[i]);
    m_entries = std::move(fresh);
    m_entryCount = rows;
    if (currentRow >= 0) {
        m_currentIndex = currentRow;
        m_currentEntry = &m_entries[size_t(currentRow)];
        env->RecordMoved(m_currentEntry);
    } else {
        m_currentEntry = nullptr;
        if (m_currentIndex >= m_entryCount) m_currentIndex = m_entryCount - 1;
    }
    newFilePublish();
    if (m_playlist && !m_playlist->WriteNewParts(m_entries.data(), m_entryCount))
        critical(tr("File error"), tr("File cannot be saved"));
}

void Edit::rowsRemoved(const QModelIndex&, int, int) {
    if (m_removingRows) return;
    PlaylistChanged();
    emit NewPlayFile(QString());
    if (m_currentIndex >= m_entryCount) m_currentIndex = m_entryCount - 1;
    if (playlistModel)
        Playlistview->setCurrentIndex(m_currentIndex >= 0 ? playlistModel->index(m_currentIndex, 0) : QModelIndex());
    followCurrentRow();
}

void Edit::followCurrentRow() {
    if (m_playing || m_currentIndex < 0 || m_currentIndex >= m_entryCount) return;
    if (m_currentEntry != &m_entries[size_t(m_currentIndex)]) setEnvToSelected();
}

void Edit::PlaylistselectionChanged(const QItemSelection&, const QItemSelection&) {
    if (!playlistModel || m_playing) return;
    const QModelIndexList rows = Playlistview->selectionModel()->selectedRows();
    if (rows.size() == 1) {
        m_currentIndex = rows.first().row();
        setEnvToSelected();
        emit NewPlaylistStart(m_currentIndex);
        return;
    }
    env->FileSelectionChanged(rows);
}

void Edit::PlayListItemChanged(QStandardItem* item) {
    if (!item || item->row() >= m_entryCount || !m_playlist || !playlistModel) return;
    // A drag inside the panel inserts copies before it removes the rows they
    // came from: until then rows and entries do not correspond.
    if (playlistModel->rowCount() != m_entryCount) return;
    const int row = item->row();
    if (item->data(PLAYLIST_PATH_ROLE).toString() != PublishPath(m_entries[size_t(row)])) return;
    const QString previous = PublishDisplayName(m_entries[size_t(row)]);
    if (item->text() == previous) return;
    // Entries are matched with rows by display name, so a renamed row takes
    // a name no other row has, the way dropped rows do; an emptied name is
    // taken back. Changing the text comes back here with the final name.
    const QString wanted = item->text().isEmpty() ? previous : uniqueName(*playlistModel, {}, item->text(), row);
    if (wanted != item->text()) {
        item->setText(wanted);
        return;
    }
    SetPublishDisplayName(m_entries[size_t(row)], item->text());
    if (row < m_playlist->count()) SetPublishDisplayName(m_playlist->entries()[row], item->text());
    if (!m_playlist->SaveFile()) critical(tr("File error"), tr("File cannot be saved"));
    emit NewPlayFile(QString());
}

void Edit::onNameRenamed(QString name, QString) {
    if (name.isEmpty() || !playlistModel || m_openMode != EDIT_OPEN_PLAYLIST) return;
    QStandardItem* item = playlistModel->itemFromIndex(Playlistview->currentIndex());
    if (item) item->setText(name);
}

void Edit::PlayListFileNrUpdated(int index) {
    if (!playlistModel || index < 0 || index >= m_entryCount || index >= playlistModel->rowCount()) return;
    if (Playlistview->currentIndex().row() == index) return;
    Playlistview->setCurrentIndex(playlistModel->index(index, 0));
}

// Removes the selected rows of the panel, always keeping one, and rewrites
// the playlist once.
void Edit::deletePlaylistRows() {
    if (!playlistModel || playlistModel->rowCount() <= 1) return;
    QModelIndexList selected = Playlistview->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    m_removingRows = true;
    if (selected.size() >= playlistModel->rowCount()) selected.removeLast();
    const int remembered = selected.last().row();
    std::vector<int> rows;
    for (const QModelIndex& index : selected) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) playlistModel->removeRow(*row);
    PlaylistChanged();
    emit NewPlayFile(QString());
    m_currentIndex = qMin(remembered, playlistModel->rowCount() - 1);
    Playlistview->setCurrentIndex(playlistModel->index(m_currentIndex, 0));
    followCurrentRow();
    Playlistview->setFocus();
    m_removingRows = false;
}
