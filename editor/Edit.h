// The audio editor's core: the open entries, the four work-file stacks, the
// waveform with its overview bar, the level slider and the edit operations.
// Every edit renders a complete new WAVE file through the file renderer
// into the work folder and then replaces the file under edit with it, so no
// audio is held in memory and Undo, Redo and Revert are file copies.
// A dialog created by the main window on each opening and deleted when it
// is hidden; everything runs on the GUI thread. Renders run synchronously
// with the window disabled, processing events without user input.
#pragma once

#include <QDialog>
#include <QFile>
#include <QString>
#include <QList>
#include <QUrl>
#include <QRect>
#include <memory>
#include <vector>

#include "FileStack.h"
#include "FileToPublish.h"
#include "initpublish.h"

class QAction;
class QItemSelection;
class QStandardItem;
class QLabel;
class QMenu;
class QModelIndex;
class QPushButton;
class QScrollBar;
class QSlider;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeView;
class DropList;
class Envelope;
class PlaylistModel;
class fileview;
class playlist;
class slideback;

enum : int {
    EDIT_OPEN_NONE = -1,
    EDIT_OPEN_FILE = 0,
    EDIT_OPEN_PLAYLIST = 1,
    EDIT_LEVEL_MIN_DB = -20,
    EDIT_LEVEL_MAX_DB = 20,
    EDIT_RENDER_BITRATE = 64000,
    // "Options/onLeavingEditor"
    EDIT_LEAVE_REVERT = 0,
    EDIT_LEAVE_KEEP = 1,
    EDIT_LEAVE_ASK = 2,
    // Wind direction of the rewind/fast-forward timer.
    EDIT_WIND_REWIND = -1,
    EDIT_WIND_NONE = 0,
    EDIT_WIND_FORWARD = 1,
};

// Names of the work files.
extern const char* const kUndoPattern;
extern const char* const kRedoPattern;
extern const char* const kClipPattern;
extern const char* const kScratchPattern;
extern const char* const kRepairSource;  // "undo_0.wav"
extern const char* const kRepairTarget;  // "undo_0.path": the file undo_0.wav belongs to

class Edit : public QDialog {
    Q_OBJECT
public:
    explicit Edit(QWidget* parent = nullptr);
    ~Edit() override;

    // Start-up repair of an edit interrupted by a crash: copies undo_0.wav
    // back onto the recording it was taken from. Run once by the main window
    // before any editor exists.
    static void repairTest();

    // The open material.
    QString m_path = ".";          // the opened file (or playlist)
    QString m_recordFolder;
    QString m_fileUnderEdit;       // the recording of the current entry
    int m_entryCount = 0;
    std::vector<FileToPublish> m_entries;
    FileToPublish* m_currentEntry = nullptr;
    int m_openMode = EDIT_OPEN_NONE;
    QString m_workFolder;
    int m_currentIndex = 0;
    qint64 m_playStartMs = 0;
    bool m_playing = false;
    int FadeType = PUBLISH_FADE_LINEAR;  // from "Options/FadeType", set by the main window

    FileStack undoStack;
    FileStack redoStack;
    FileStack copyStack;
    FileStack tempStack;

    Envelope* env = nullptr;
    slideback* sliderback = nullptr;
    QSlider* sliderAdjustLevel = nullptr;
    QLabel* labelAdjustLevel = nullptr;
    QToolButton* toolApplyLevel = nullptr;

    QAction* UndoAction = nullptr;
    QAction* RedoAction = nullptr;
    QAction* RevertAction = nullptr;
    QAction* CutAction = nullptr;
    QAction* CopyAction = nullptr;
    QAction* DelAction = nullptr;
    QAction* CropAction = nullptr;
    QAction* InsertAction = nullptr;
    QAction* FadeInAction = nullptr;
    QAction* FadeOutAction = nullptr;
    QAction* ApplyLevelAction = nullptr;

    // The window's form.
    QToolButton* DoneEdit = nullptr;
    QToolButton* toolFile = nullptr;
    QToolButton* toolPublish = nullptr;
    QToolButton* toolEdit = nullptr;
    QSplitter* Csplitter = nullptr;
    QTreeView* fileView = nullptr;
    DropList* Playlistview = nullptr;
    QLabel* filename = nullptr;
    QLabel* CursorTime = nullptr;
    QLabel* LengthTime = nullptr;
    QPushButton *SetStart = nullptr, *KickBack = nullptr, *KickFwd = nullptr, *SetEnd = nullptr;
    QPushButton *Previous = nullptr, *Rew = nullptr, *Stop = nullptr, *Play = nullptr, *FFwd = nullptr,
                *Next = nullptr, *ZoomOut = nullptr, *ZoomIn = nullptr;

    // File and Publish actions and the Done action.
    QAction* OpenAction = nullptr;
    QAction* RenameAction = nullptr;
    QAction* AddAction = nullptr;
    QAction* SaveAction = nullptr;
    QAction* CreateplaylistAction = nullptr;
    QAction* TrashcanAction = nullptr;
    QAction* DoneAction = nullptr;
    QAction* RenderAction = nullptr;
    QAction* UploadFTPAction = nullptr;
    QAction* UploadWZTAction = nullptr;
    QAction* ShareAction = nullptr;
    QMenu* fileMenu = nullptr;
    QMenu* editMenu = nullptr;
    QMenu* publishMenu = nullptr;

    // The list models: the file list is the editor's; the playlist panel
    // works only while a playlist model is set.
    fileview* fileModel = nullptr;
    PlaylistModel* playlistModel = nullptr;
    std::unique_ptr<playlist> m_playlist;
    bool m_pendingOpen = false;
    bool m_removingRows = false;

    // Transport: the scroll bar inside the overview bar, the rewind and
    // fast-forward timer (a child of the dialog) with its direction, and
    // the transport actions that carry the buttons' keyboard shortcuts.
    QScrollBar* envslider = nullptr;
    QTimer* fastTimer = nullptr;
    int m_windDirection = EDIT_WIND_NONE;
    QAction* SetStartAction = nullptr;
    QAction* SetEndAction = nullptr;
    QAction* PreviousAction = nullptr;
    QAction* NextAction = nullptr;
    QAction* KickFwdAction = nullptr;
    QAction* KickBackAction = nullptr;
    QAction* FFwdAction = nullptr;
    QAction* RewAction = nullptr;
    QAction* StopAction = nullptr;
    QAction* PlayStopAction = nullptr;
    QAction* ZoomInAction = nullptr;
    QAction* ZoomOutAction = nullptr;
    // Disables (on) or enables the controls that must not be used while
    // the editor plays; Play shows the state unless it is held down.
    void CheckPlayingButtons(bool on);
    // The kick buttons turn green while the cursor stands on a selection edge.
    void CheckKickColor();
    // The playback position (ms) at which the counters were last refreshed;
    // kept across editors.
    static qint64 lastCounterRefreshMs();

    // Whether leaving the file under edit reverts it, after asking when the
    // policy says so.
    bool askCancelAtLeave();
    void closeWindow();
    void translateMenuActions();
    void retranslate();
    void setFTP(bool on);
    void setWZT(bool on);
    void reloadTheme(int) {}
    void initModel();
    void setPath(QString path);

public slots:
    void on_DoneAction();
    void on_CancelAction();
    void on_OpenAction();
    void on_AddAction();
    void on_RenameAction();
    void onfileRenamed(QString name, QString format);
    void onNameRenamed(QString name, QString format);
    void fileRenamed(QString folder, QString oldName, QString newName);
    void on_TrashcanAction();
    void toBeRemoved(const QModelIndex& parent, int first, int last);
    void rowsInserted(const QModelIndex& parent, int first, int last);
    void on_fileView_clicked(const QModelIndex& index);
    void on_fileView_doubleClicked(const QModelIndex& index);
    void on_SaveAction();
    void saveAsname(QString name, QString format);
    void on_RenderAction();
    void newRendername(QString name, QString format);
    void on_CreateplaylistAction();
    void newPlaylistname(QString name, QString format);
    void NewPlaylistFile(QString path);
    void filesdropped(QList<QUrl> urls);
    void PlaylistChanged();
    void rowsRemoved(const QModelIndex& parent, int first, int last);
    void PlaylistselectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void PlayListItemChanged(QStandardItem* item);
    void on_SetStart_clicked();
    void on_SetEnd_clicked();
    void on_KickBack_clicked();
    void on_KickFwd_clicked();
    void Envelope_NewTime();
    void Envelope_NewLength(qint64 ms);
    void on_UploadFTPAction();
    void on_UploadWZTAction();
    void on_Stop_pressed();
    void on_PlayStopAction();
    void newPlayingSample(int ms);
    void EditStopped();
    void DisableEditWindow();
    void PlayListFileNrUpdated(int index);
    void scrollToPath();
    void on_Play_pressed();
    void on_Play_released();
    void on_Rew_clicked();
    void on_FFwd_clicked();
    void myfasttimer();
    void on_Previous_clicked();
    void on_Next_clicked();
    void on_ZoomIn_pressed();
    void on_ZoomOut_pressed();
    void on_envslider_valueChanged(int value);
    void on_envslider_actionTriggered(int action);
    void on_envslider_sliderMoved(int value);
    void Envelope_clicked(qlonglong ms);
    void NewZoomDisplay(int first, int total, int shown);

public slots:
    void newfileselected(QString path, int index);
    void setEnvToSelected();
    void reformEditMenu();

    void on_UndoAction();
    void on_RedoAction();
    void revert();

    void on_CopyAction();
    void on_CutAction();
    void on_DelAction();
    void on_CropAction();
    void on_InsertAction();
    bool InsertReplace(bool replace);
    void on_FadeInAction();
    void on_FadeOutAction();
    void on_ApplyLevelAction();
    void on_sliderAdjustLevel_valueChanged(int dB);
    void resetAdjustLevel();
    bool testOnApplyLevel();

    bool helper_publishToFile(QFile& target, initpublish& setup);
    void reloadFile();
    QString convertAudioFileHelper(QString name, int codec);
    void showProgress(initpublish* status);
    void newFilePublish();
    void helper_addLevelData(QString path);

signals:
    void EditPlay(qint64 ms);
    void EditShow(qint64 value);
    void EditStop();
    void NewPlayFile(QString path);
    void OpenFTP(QString path, int update);
    void OpenWZT(QString path, int update);
    void ChooseNewFile();
    void NewPlaylistStart(int index);
    void importFile(QString path);
    void ChooseName(const QObject* receiver, const char* member, QString title, QString label, QString comment,
                    QString name, QString format);
    void hideme();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildCore();
    void buildForm();
    void finishConstruction();
    void saveSortOrder();
    void createActions();
    void createMenus();
    void enableFileActions(bool on);
    void critical(const QString& title, const QString& text);
    void updateOverview();
    void connectPlaylistPanel();
    bool openPlaylist(const QString& path);
    void showOnWaveform(FileToPublish* records, int count, int index);
    bool m_handingOver = false;
    QRect m_windowRect;
    void createEditActions();
    void clearFTP();
    initpublish renderSetup() const;
    // False, after a warning where the user should know why, when no edit
    // may start: nothing open, a path too long for the renderer, or too
    // little disk space for the copies an edit makes.
    bool editAllowed();
    // The unedited file as undo item 0 before the first edit; false when it
    // could not be kept.
    bool keepUnedited();
    // After a render into scratch: the result replaces the file under edit.
    void finishEdit(bool rendered);
    void renderIntoScratch(std::vector<FileToPublish>& sources, initpublish setup);
    void warn(const QString& title, const QString& text);
    // Renders the job into an open file, checking every write; the bytes
    // written (header included), or -1 on failure.
    qint64 renderBlocks(QFile& target, class filepublish& job, const uint8_t* header, int headerLength,
                        int withLevels);
    // The same followed by the level overview chunk.
    qint64 renderWithLevels(QFile& target, class filepublish& job, const uint8_t* header, int headerLength);
    // The transport actions with their shortcuts and the transport
    // buttons' connections; the scroll bar's connections; the timer.
    void createTransportActions();
    // Delete in playlist mode: the selected rows leave the panel and the
    // playlist file, one row always stays.
    void deletePlaylistRows();
    // After rows left the panel: opens the current row's entry unless it is
    // the one under edit already.
    void followCurrentRow();
};
