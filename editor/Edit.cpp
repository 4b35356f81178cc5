// Construction, opening an entry, Undo, Redo, Revert and the start-up repair.
#include "Edit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSaveFile>
#include <QSlider>
#include <QStorageInfo>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstring>

#include "CenterBox.h"
#include "EditorResources.h"
#include "EditorWorkFolder.h"
#include "Envelope.h"
#include "SafeFileCopy.h"
#include "EditorSettings.h"
#include "fileview.h"
#include "DropList.h"
#include "PlaylistModel.h"
#include "playlist.h"
#include "slideback.h"

const char* const kUndoPattern = "undo_%1.wav";
const char* const kRedoPattern = "redo_%1.wav";
const char* const kClipPattern = "copy.wav";
const char* const kScratchPattern = "temp.wav";
const char* const kRepairSource = "undo_0.wav";
const char* const kRepairTarget = "undo_0.path";

namespace {

enum : int {
    SCROLL_DELAY_MS = 1000,  // the list scrolls to a newly opened file after this
    WAVE_RIFF_HEAD_BYTES = 12,  // "RIFF", the size, "WAVE"
    WAVE_MIN_FILE_BYTES = 44,   // the shortest header with a data chunk
};

bool isWaveName(const QString& path) {
    return path.endsWith(".wav", Qt::CaseInsensitive) || path.endsWith(".bwf", Qt::CaseInsensitive);
}

void pointAt(FileStack& stack, const QString& path) {
    stack.current.setFileName(path);
    if (!QFile::exists(path)) stack.errorText = kStackNoSuchFile;
}

}  // namespace

Edit::Edit(QWidget* parent) : QDialog(parent) {
    setObjectName("Edit");
    InitEditorResources();
    buildCore();
    m_workFolder = editorWorkFolder();
    // Without a data folder nothing is removed; the stacks then fail their
    // copies and every edit is refused.
    if (!m_workFolder.isEmpty()) QDir(m_workFolder).removeRecursively();
    undoStack.init(m_workFolder, kUndoPattern);
    redoStack.init(m_workFolder, kRedoPattern);
    copyStack.init(m_workFolder, kClipPattern);
    tempStack.init(m_workFolder, kScratchPattern);
    createEditActions();
    createActions();
    createMenus();
    finishConstruction();
}

Edit::~Edit() {
    saveSortOrder();
    showOnWaveform(nullptr, 0, 0);
    m_playlist.reset();
    clearFTP();
    if (undoStack.items.size() >= 2) {
        undoStack.clear();
        redoStack.clear();
    }
}

// The level controls follow the preview; the button's action stays enabled.
void Edit::buildCore() {
    buildForm();
    connect(sliderAdjustLevel, &QSlider::valueChanged, this, &Edit::on_sliderAdjustLevel_valueChanged);
    connect(labelAdjustLevel, &QLabel::linkActivated, this, &Edit::resetAdjustLevel);
    toolApplyLevel->setEnabled(false);
}

void Edit::createEditActions() {
    auto make = [this](QAction*& action, const char* name, const QString& text, void (Edit::*slot)()) {
        action = new QAction(text, this);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
    };
    make(UndoAction, "UndoAction", tr("Undo"), &Edit::on_UndoAction);
    make(RedoAction, "RedoAction", tr("Redo"), &Edit::on_RedoAction);
    make(RevertAction, "CancelAction", tr("Revert"), &Edit::on_CancelAction);
    make(CutAction, "CutAction", tr("Cut"), &Edit::on_CutAction);
    make(CopyAction, "CopyAction", tr("Copy"), &Edit::on_CopyAction);
    make(DelAction, "DelAction", tr("Delete"), &Edit::on_DelAction);
    make(CropAction, "CropAction", tr("Crop"), &Edit::on_CropAction);
    make(InsertAction, "InsertAction", tr("Insert"), &Edit::on_InsertAction);
    make(FadeInAction, "FadeInAction", tr("Fade In"), &Edit::on_FadeInAction);
    make(FadeOutAction, "FadeOutAction", tr("Fade Out"), &Edit::on_FadeOutAction);
    make(ApplyLevelAction, "ApplyLevelAction", tr("Accept"), &Edit::on_ApplyLevelAction);
    // The button follows the level preview; its action stays enabled.
    connect(toolApplyLevel, &QToolButton::clicked, this, &Edit::on_ApplyLevelAction);
    toolApplyLevel->setText(tr("Accept"));
    reformEditMenu();
}

void Edit::reformEditMenu() {
    for (QAction* a : {ApplyLevelAction, FadeInAction, FadeOutAction, CutAction, CopyAction, DelAction, CropAction,
                       InsertAction, UndoAction, RedoAction})
        a->setEnabled(true);
    RevertAction->setVisible(!undoStack.items.isEmpty());
    UndoAction->setText(tr("Undo (%1)").arg(undoStack.items.size() - 1));
    UndoAction->setVisible(undoStack.items.size() > 1);
    RedoAction->setText(tr("Redo (%1)").arg(redoStack.items.size()));
    RedoAction->setVisible(redoStack.items.size() >= 1);
    InsertAction->setVisible(!copyStack.items.isEmpty());
    if (DoneAction) {
        const int policy = editorsettings::leavePolicy();
        DoneAction->setText(policy == EDIT_LEAVE_REVERT ? tr("Revert")
                            : policy == EDIT_LEAVE_KEEP ? tr("Save")
                                                        : tr("Done"));
    }
}

// The waveform reports the selection it is handed; that report is display
// only and never stores anything.
void Edit::showOnWaveform(FileToPublish* records, int count, int index) {
    if (!env) return;
    m_handingOver = true;
    env->SetFile(records, count, index);
    m_handingOver = false;
}

void Edit::clearFTP() {
    for (FileToPublish& r : m_entries) ReleaseFileToPublish(&r);
    m_entries.clear();
    m_entryCount = 0;
    m_currentEntry = nullptr;
}

// Opens a recording. The path comes back from the console after every
// reload, so an entry that is already open keeps its stacks.
void Edit::newfileselected(QString path, int index) {
    resetAdjustLevel();
    m_currentIndex = index;
    m_path = path;
    const QFileInfo info(path);
    if (m_recordFolder.isEmpty() || (info.exists() && info.absolutePath() != m_recordFolder)) setPath(path);
    showOnWaveform(nullptr, 0, 0);
    clearFTP();
    m_playlist.reset();
    bool opened = false;
    const bool isPlaylist = path.endsWith(".lpl", Qt::CaseInsensitive);
    if (info.exists() && isPlaylist) {
        CreateplaylistAction->setVisible(false);
        CreateplaylistAction->setEnabled(false);
        filename->setText(info.completeBaseName());
        opened = openPlaylist(path);
    } else if (info.exists() && isWaveName(path)) {
        if (playlistModel) {
            m_removingRows = true;
            Playlistview->hide();
            playlistModel->clear();
            m_removingRows = false;
        }
        FileToPublish record;
        std::memset(&record, 0, sizeof record);
        const QByteArray local = info.absoluteFilePath().toLocal8Bit();
        // A path the record cannot hold stays empty; edits then refuse it.
        if (local.size() < PUBLISH_PATH_CHARS) std::memcpy(record.path, local.constData(), local.size());
        m_entries.push_back(record);
        m_entryCount = 1;
        newFilePublish();
        m_openMode = EDIT_OPEN_FILE;
        opened = true;
    }
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!isPlaylist || !opened) {
        CreateplaylistAction->setVisible(true);
        CreateplaylistAction->setEnabled(opened);
    }
    enableFileActions(opened);
    filename->setText(opened ? info.completeBaseName() : QString());
    if (opened) {
        if (fileModel) {
            const QModelIndex current = fileModel->index(info.absoluteFilePath());
            if (current.isValid()) fileView->setCurrentIndex(current);
        }
        QTimer::singleShot(SCROLL_DELAY_MS, this, &Edit::scrollToPath);
    } else if (fileView) {
        fileView->setCurrentIndex(QModelIndex());
    }
    if (!opened) {
        FileToPublish empty;
        std::memset(&empty, 0, sizeof empty);
        m_entries.push_back(empty);
        m_entryCount = 0;
        m_openMode = EDIT_OPEN_NONE;
    }
    if (m_currentIndex > m_entryCount - 1) m_currentIndex = m_entryCount - 1;
    if (m_currentIndex < 0) m_currentIndex = 0;
    setEnvToSelected();
    m_playing = false;
    if (m_openMode == EDIT_OPEN_PLAYLIST && playlistModel) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        Playlistview->setCurrentIndex(playlistModel->index(m_currentIndex, 0));
    }
}

void Edit::setEnvToSelected() {
    if (m_entries.empty()) return;
    if (m_currentIndex >= m_entryCount) m_currentIndex = 0;
    m_currentEntry = &m_entries[static_cast<size_t>(m_currentIndex)];
    QString path = QString::fromLocal8Bit(m_currentEntry->path);
    if (path.isEmpty() && m_openMode == EDIT_OPEN_FILE) path = QFileInfo(m_path).absoluteFilePath();
    const bool isNew = path != m_fileUnderEdit;
    m_fileUnderEdit = path;
    showOnWaveform(m_entries.data(), m_entryCount, m_currentIndex);
    env->MoveToChg(0);
    if (isNew) {
        m_playStartMs = static_cast<qint64>(env->cursor) * ENVELOPE_MS_PER_UNIT;
        // Leaving the previous file: it may go back to its unedited state.
        if (askCancelAtLeave() && undoStack.restoreFirst()) {
            redoStack.clear();
            reformEditMenu();
        }
        undoStack.clear();
        redoStack.clear();
        tempStack.clear();
    } else {
        env->SetCurrentTime(static_cast<int>(m_playStartMs));
    }
    pointAt(undoStack, m_fileUnderEdit);
    pointAt(redoStack, m_fileUnderEdit);
    pointAt(tempStack, m_fileUnderEdit);
    if (m_entryCount == 0) m_currentEntry = nullptr;
    reformEditMenu();
}

void Edit::on_UndoAction() {
    redoStack.pushCurrent();
    undoStack.popToCurrent();
    reloadFile();
}

void Edit::on_RedoAction() {
    undoStack.pushCurrent();
    redoStack.popToCurrent();
    reloadFile();
}

void Edit::revert() {
    if (undoStack.restoreFirst()) {
        redoStack.clear();
        reformEditMenu();
    }
}

void Edit::reloadFile() {
    m_playStartMs = static_cast<qint64>(env->cursor) * ENVELOPE_MS_PER_UNIT;
    resetAdjustLevel();
    emit NewPlayFile(m_path);
}

void Edit::warn(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Cancel);
    CenterBox(&box);
    box.exec();
}

bool Edit::editAllowed() {
    if (m_entryCount == 0 || !m_currentEntry || m_workFolder.isEmpty()) return false;
    if (m_fileUnderEdit.toLocal8Bit().size() >= PUBLISH_PATH_CHARS) {
        warn(tr("Cannot edit"), tr("The path of this file is too long to edit it (256 bytes or more).\n"
                                   "Move or rename the file and open it again."));
        return false;
    }
    if (!m_currentEntry->parts || m_currentEntry->partCount <= 0 || m_currentEntry->totalFrames <= 0) return false;
    const QFileInfo file(m_fileUnderEdit);
    const qint64 size = file.size();
    bool room = volumeHasRoom(m_workFolder, 2 * size);
    // The result replaces the recording through a copy beside it.
    if (room && QStorageInfo(file.absolutePath()).rootPath() != QStorageInfo(m_workFolder).rootPath())
        room = volumeHasRoom(file.absolutePath(), size);
    if (!room) {
        warn(tr("Not enough disk space"), tr("There is not enough free disk space for this edit.\n"
                                             "Free some space and try again."));
        return false;
    }
    return true;
}

// Before the first push the work folder records which file undo_0.wav
// belongs to, so that a repair after a crash restores exactly that file.
bool Edit::keepUnedited() {
    if (!undoStack.items.isEmpty()) return true;
    const QString note = m_workFolder + "/" + kRepairTarget;
    QFile::remove(note);
    QSaveFile out(note);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(QFileInfo(m_fileUnderEdit).absoluteFilePath().toUtf8());
    if (!out.commit()) return false;
    undoStack.pushCurrent();
    if (undoStack.items.isEmpty()) {
        QFile::remove(note);
        return false;
    }
    return true;
}

// A power cut can leave the work copy short or empty: a copy shorter than a
// WAVE header, or than its RIFF header promises, is not taken back.
static bool isWholeWave(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(WAVE_RIFF_HEAD_BYTES);
    if (head.size() < WAVE_RIFF_HEAD_BYTES || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return false;
    const auto* p = reinterpret_cast<const uchar*>(head.constData()) + 4;
    const qint64 riffSize = static_cast<qint64>(p[0]) | static_cast<qint64>(p[1]) << 8 |
                            static_cast<qint64>(p[2]) << 16 | static_cast<qint64>(p[3]) << 24;
    return file.size() >= WAVE_MIN_FILE_BYTES && riffSize + 8 <= file.size();
}

void Edit::repairTest() {
    const QString folder = editorWorkFolder();
    if (folder.isEmpty()) return;
    const QString source = folder + "/" + kRepairSource;
    if (!QFile::exists(source) || !isWholeWave(source)) return;
    QFile note(folder + "/" + kRepairTarget);
    if (!note.open(QIODevice::ReadOnly)) return;
    const QString target = QString::fromUtf8(note.readAll());
    if (target.isEmpty() || !isWaveName(target) || !QFileInfo(target).isAbsolute()) return;
    if (!copyFileSafely(source, target, CopyDurability::Durable)) return;
    // Done: a later start must not copy the old audio back again over what
    // has been recorded or edited since. A failed copy keeps both files, so
    // the next start tries again.
    note.close();
    QFile::remove(source);
    QFile::remove(note.fileName());
}
