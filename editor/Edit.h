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
#include <vector>

#include "FileStack.h"
#include "FileToPublish.h"
#include "initpublish.h"

class QAction;
class QLabel;
class QSlider;
class QToolButton;
class Envelope;
class slideback;

enum : int {
    EDIT_OPEN_NONE = -1,
    EDIT_OPEN_FILE = 0,
    EDIT_OPEN_PLAYLIST = 1,
    EDIT_LEVEL_MIN_DB = -20,
    EDIT_LEVEL_MAX_DB = 20,
    EDIT_RENDER_BITRATE = 64000,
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
    void NewPlayFile(QString path);

private:
    void buildCore();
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
};
