// The file list, opening by click, renames and deletions with their
// follow-up in the folder's playlists, Save as and Render.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>

#include "CZuzeLib.h"
#include "CenterBox.h"
#include "DropList.h"
#include "Edit.h"
#include "EditorSettings.h"
#include "SafeFileCopy.h"
#include "fileview.h"
#include "playlist.h"

namespace {


// Recordings whose renames and deletions are followed in playlists.
bool isRecordingName(const QString& name) {
    return name.endsWith(".wav", Qt::CaseInsensitive) || name.endsWith(".bwf", Qt::CaseInsensitive);
}

QStringList playlistsIn(const QString& folder) {
    QStringList paths;
    for (const QFileInfo& f : QDir(folder).entryInfoList({"*.lpl"}, QDir::Files)) paths << f.absoluteFilePath();
    return paths;
}

bool askOk(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel);
    CenterBox(&box);
    return box.exec() == QMessageBox::Ok;
}

}  // namespace

void Edit::critical(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Cancel);
    CenterBox(&box);
    box.exec();
}

void Edit::initModel() {
    auto* model = new fileview(this);
    model->setReadOnly(false);
    model->setFilter(QDir::Files);
    model->setNameFilters({"*.wav", "*.bwf", "*.lpl"});
    model->setNameFilterDisables(false);
    model->setRootPath(m_recordFolder);
    fileView->setModel(model);
    fileView->sortByColumn(editorsettings::sortColumn(),
                           editorsettings::sortOrder() == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    delete fileModel;
    fileModel = model;
    connect(model, &QFileSystemModel::fileRenamed, this, &Edit::fileRenamed);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &Edit::toBeRemoved);
    connect(model, &QAbstractItemModel::rowsInserted, this, &Edit::rowsInserted);
}

void Edit::setPath(QString path) {
    if (path.isEmpty()) path = editorsettings::musicDir();
    const QFileInfo info(path);
    if (!info.suffix().isEmpty()) {
        m_recordFolder = info.absolutePath();
        if (fileModel) {
            initModel();
            fileView->setRootIndex(fileModel->index(m_recordFolder));
            const QModelIndex current = fileModel->index(info.absoluteFilePath());
            fileView->setCurrentIndex(current);
            fileView->scrollTo(current);
        }
        if (path != m_path) newfileselected(path, 0);
        return;
    }
    m_recordFolder = path;
    if (fileModel) {
        initModel();
        fileView->setRootIndex(fileModel->index(m_recordFolder));
    }
    if (!m_path.contains(path)) {
        m_path = path;
    } else if (fileModel) {
        const QModelIndex current = fileModel->index(m_path);
        fileView->setCurrentIndex(current);
        fileView->scrollTo(current);
    }
}

void Edit::scrollToPath() {
    if (!fileModel) return;
    const QModelIndex current = fileModel->index(m_path);
    if (current.isValid()) fileView->scrollTo(current);
}

void Edit::on_fileView_clicked(const QModelIndex& index) {
    m_openMode = EDIT_OPEN_FILE;
    m_pendingOpen = false;
    if (!m_playing && fileModel) emit NewPlayFile(fileModel->filePath(index));
}

void Edit::on_fileView_doubleClicked(const QModelIndex& index) {
    m_openMode = EDIT_OPEN_FILE;
    if (fileModel) emit NewPlayFile(fileModel->filePath(index));
}

void Edit::on_RenameAction() {
    if (m_openMode == EDIT_OPEN_PLAYLIST) {
        if (!playlistModel) return;
        const QModelIndex current = Playlistview->currentIndex();
        if (!current.isValid()) return;
        emit ChooseName(this, SLOT(onNameRenamed(QString, QString)), RenameAction->text(), tr("New Name"),
                        tr("Rename the playlist item"), current.data().toString(), QString());
    } else if (m_openMode == EDIT_OPEN_FILE) {
        emit ChooseName(this, SLOT(onfileRenamed(QString, QString)), RenameAction->text(), tr("New Name"),
                        tr("Rename the file"), QFileInfo(m_path).completeBaseName(), QString());
    }
}

void Edit::onfileRenamed(QString name, QString) {
    if (name.isEmpty()) return;
    const QFileInfo old(m_path);
    const QString target = old.absolutePath() + "/" + name + "." + old.suffix();
    if (target == old.absoluteFilePath()) return;
    // The playlists follow only a file that really has the new name.
    if (QFileInfo::exists(target) || !QDir().rename(old.absoluteFilePath(), target)) {
        critical(tr("File error"), tr("File cannot be renamed"));
        return;
    }
    const QFileInfo renamed(target);
    fileRenamed(renamed.absolutePath(), old.fileName(), renamed.fileName());
}

void Edit::fileRenamed(QString folder, QString oldName, QString newName) {
    const QString oldPath = folder + "/" + oldName;
    const QString newPath = folder + "/" + newName;
    if (QFileInfo(m_path).absoluteFilePath() == oldPath || m_path == oldPath) emit NewPlayFile(newPath);
    if (isRecordingName(oldName))
        for (const QString& list : playlistsIn(QFileInfo(m_path).absolutePath())) {
            playlist p;
            p.LoadFile(list, true);
            if (p.Rename(oldPath, newPath) && !p.SaveFile())
                critical(tr("File error"), tr("Playlist cannot be saved:\n%1").arg(list));
        }
    fileView->setFocus();
}

void Edit::on_TrashcanAction() {
    if (m_openMode == EDIT_OPEN_PLAYLIST) {
        deletePlaylistRows();
        return;
    }
    if (!fileModel) return;
    const QModelIndexList selected = fileView->selectionModel()->selectedIndexes();
    for (const QModelIndex& index : selected) {
        if (index.column() != 0 || fileModel->hasChildren(index)) continue;
        const QFileInfo info = fileModel->fileInfo(index);
        const QString path = info.absoluteFilePath();
        const QFileInfo video = companionVideoInfo(info);
        QStringList referring;
        if (isRecordingName(path))
            for (const QString& list : playlistsIn(info.absolutePath())) {
                playlist p;
                if (p.LoadFile(list, false) > 0 && p.Contains(path)) referring << list;
            }
        if (!referring.isEmpty()) {
            const QString text = referring.size() == 1
                                     ? tr("This file is referred to by 1 other file.\nDelete both files ?")
                                     : tr("This file is referred to by %1 other files.\nDelete all files ?")
                                           .arg(referring.size());
            if (!askOk(tr("File referral"), text)) continue;
            for (const QString& list : referring) {
                fileModel->remove(fileModel->index(list));
                QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
        }
        if (video.exists()) QFile::remove(video.absoluteFilePath());
        fileModel->remove(fileModel->index(path));
    }
    fileView->setFocus();
}

void Edit::toBeRemoved(const QModelIndex& parent, int first, int last) {
    if (!fileModel) return;
    for (int row = first; row <= last; ++row)
        if (fileModel->filePath(fileModel->index(row, 0, parent)) == QFileInfo(m_path).absoluteFilePath()) {
            emit NewPlayFile(QString());
            break;
        }
    fileView->setFocus();
}

void Edit::rowsInserted(const QModelIndex& parent, int first, int) {
    if (m_pendingOpen && fileModel) emit NewPlayFile(fileModel->filePath(fileModel->index(first, 0, parent)));
    m_pendingOpen = false;
}

void Edit::on_SaveAction() {
    if (!testOnApplyLevel()) return;
    emit ChooseName(this, SLOT(saveAsname(QString, QString)), SaveAction->text(), tr("Name"),
                    tr("Save the edited file to new file."), QFileInfo(m_path).baseName() + "_copy", QString());
}

void Edit::saveAsname(QString name, QString) {
    if (name.isEmpty() || m_fileUnderEdit.isEmpty()) return;
    const QFileInfo source(m_fileUnderEdit);
    const QString target = source.absolutePath() + "/" + name + "." + source.completeSuffix();
    if (QFileInfo(target).absoluteFilePath() == source.absoluteFilePath()) {
        if (askOk(tr("File exists"), tr("File Exists, Overwrite ?"))) {
            undoStack.clear();
            redoStack.clear();
            tempStack.clear();
            reloadFile();
        }
        return;
    }
    const bool existed = QFileInfo::exists(target);
    if (existed) {
        if (!askOk(tr("File exists"), tr("File Exists, Overwrite ?"))) return;
        m_removingRows = true;
        QFile::remove(target);
        m_removingRows = false;
    }
    if (!copyFileSafely(source.absoluteFilePath(), target, CopyDurability::Durable)) {
        critical(tr("File error"), tr("File cannot be saved"));
        return;
    }
    if (undoStack.restoreFirst()) {
        redoStack.clear();
        reformEditMenu();
    }
    if (existed || !fileModel)
        emit NewPlayFile(QFileInfo(target).absoluteFilePath());
    else
        m_pendingOpen = true;
}

void Edit::on_RenderAction() {
    if (!testOnApplyLevel()) return;
    emit ChooseName(this, SLOT(newRendername(QString, QString)), RenderAction->text(), tr("Name"),
                    m_entryCount >= 2 ? tr("Save the whole playlist to a new uncompressed wave file.")
                                      : tr("Save the selected area to a new uncompressed wave file."),
                    QFileInfo(m_path).baseName() + "_final", QString());
}

void Edit::newRendername(QString name, QString) {
    if (name.isEmpty() || m_entryCount == 0) return;
    const int channels = CZuzeLib::CheckChannels(m_entries.data(), m_entryCount);
    if (channels == 0) return;
    const QString extension = ".wav";
    QString path = m_recordFolder + "/" + name + extension;
    if (QFileInfo::exists(path)) {
        QString candidate;
        for (int k = 0;; ++k) {
            candidate = QString::asprintf("%s_%d", name.toLocal8Bit().constData(), k);
            if (!QFileInfo::exists(m_recordFolder + "/" + candidate + extension)) break;
        }
        if (!askOk(tr("File exists"), tr("Use ") + candidate + extension + tr(" instead ?"))) return;
        path = m_recordFolder + "/" + candidate + extension;
    }
    // A playlist is rendered at its first entry's rate with the channel
    // count its entries agree on (or the user chose), not the open entry's.
    initpublish setup = renderSetup();
    setup.sourceRate = setup.outputRate = m_entries[0].sampleRate;
    setup.channels = channels;
    setup.fileCount = m_entryCount;
    setup.files = m_entries.data();
    QFile target(path);
    if (!helper_publishToFile(target, setup)) {
        QFile::remove(path);
        critical(tr("File error"), tr("File cannot be saved"));
    }
}
