// What the editor tests share: one QApplication, a private data and
// config folder per test (so the work folder is a temporary one), sox
// fixtures, an independent WAVE reader (Python's wave module), a watcher
// that answers message boxes, and a small tmpfs for full-disk cases.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Edit.h"
#include "IsolatedHome.h"
#include "TestApplication.h"


// A WAVE file as Python's reader sees it.
struct PyWave {
    bool ok = false;
    int channels = 0;
    int rate = 0;
    int width = 0;
    long frames = 0;
    std::vector<int16_t> samples;  // 16-bit files only
};
PyWave readWithPython(const std::string& path);

// "sox -n -r 48000 -c channels -b 16 path synth seconds sine freq [gain dB]".
void makeSine(const std::string& path, double seconds, int freq = 1000, double gainDb = 0, int channels = 2);
// soxi -D
double soxiSeconds(const std::string& path);
// cmp -s
bool sameBytes(const std::string& a, const std::string& b);
std::string copyOf(const std::string& path, const std::string& to);

// A home of its own for one test (HOME and the XDG folders), with the
// program's data folder in it, so the editor's work folder is a temporary one.
struct EditorEnv {
    EditorEnv();
    ~EditorEnv();
    vexatest::IsolatedHome home{"vexa-editor"};
    std::string root;
    std::string file(const std::string& name) const { return root + "/" + name; }
    std::string workFolder() const;
};

// Makes `dataHome` the folder that holds the program's data folder.
void useDataHome(const std::string& dataHome);

// Answers every message box that opens (with the button of that text, or
// its escape button) and keeps its title and text.
class BoxWatcher {
public:
    explicit BoxWatcher(const QString& press = QString());
    ~BoxWatcher();
    QStringList titles;
    QStringList texts;

private:
    QTimer timer_;
};

// A tmpfs of the given size mounted on a new folder; unmounted and removed
// on destruction. `ok` is false when it could not be mounted.
struct SmallTmpfs {
    explicit SmallTmpfs(const std::string& sizeSpec);
    ~SmallTmpfs();
    bool ok = false;
    std::string path;
};

// An editor on a file, with NewPlayFile answered the way the console and
// the controller answer it: the file is opened again.
std::unique_ptr<Edit> openEditor(const std::string& path);
// Answers NewPlayFile as the console does instead: a named file becomes
// `playFile`; an empty text re-reads `playFile`, at the entry the editor
// shows when `atShownEntry` is set, else at the first. `playFile` must
// outlive the editor.
void answerAsConsole(Edit& edit, QString& playFile, bool atShownEntry);
// Selects [startMs, endMs) of the open file.
void selectMs(Edit& edit, int startMs, int endMs);
