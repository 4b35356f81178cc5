#include "EditorFixture.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QMessageBox>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "Envelope.h"
#include "PeerProcess.h"
#include "inipath.h"

PyWave readWithPython(const std::string& path) {
    PyWave w;
    const std::string raw = path + ".raw";
    std::string out;
    const std::string script = vexatest::sourceDir() + "/tests/editor/wavdump.py";
    if (vexatest::runCommand("python3 '" + script + "' '" + path + "' '" + raw + "'", &out) != 0) return w;
    if (std::sscanf(out.c_str(), "%d %d %d %ld", &w.channels, &w.rate, &w.width, &w.frames) != 4) return w;
    if (w.width == 2) {
        const std::string bytes = vexatest::readFile(raw);
        w.samples.resize(bytes.size() / 2);
        std::memcpy(w.samples.data(), bytes.data(), w.samples.size() * 2);
    }
    std::remove(raw.c_str());
    w.ok = true;
    return w;
}

void makeSine(const std::string& path, double seconds, int freq, double gainDb, int channels) {
    std::string cmd = "sox -n -r 48000 -c " + std::to_string(channels) + " -b 16 '" + path + "' synth " +
                      std::to_string(seconds) + " sine " + std::to_string(freq);
    if (gainDb != 0) cmd += " gain " + std::to_string(gainDb);
    vexatest::runCommand(cmd);
}

double soxiSeconds(const std::string& path) {
    std::string out;
    if (vexatest::runCommand("soxi -D '" + path + "'", &out) != 0) return -1;
    return std::atof(out.c_str());
}

bool sameBytes(const std::string& a, const std::string& b) {
    return vexatest::runCommand("cmp -s '" + a + "' '" + b + "'") == 0;
}

std::string copyOf(const std::string& path, const std::string& to) {
    vexatest::runCommand("cp '" + path + "' '" + to + "'");
    return to;
}

void useDataHome(const std::string& dataHome) {
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    inipath = QString::fromStdString(dataHome) + "/com.quorvan.v4all/";
}

EditorEnv::EditorEnv() {
    vexatest::testApplication();
    root = home.path();
    useDataHome(home.dataHome());
}

EditorEnv::~EditorEnv() { inipath.clear(); }

std::string EditorEnv::workFolder() const { return inipath.toStdString() + "VexaShared"; }

BoxWatcher::BoxWatcher(const QString& press) {
    QObject::connect(&timer_, &QTimer::timeout, [this, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        titles << box->windowTitle();
        texts << box->text();
        for (QAbstractButton* b : box->buttons())
            if (!press.isEmpty() && b->text() == press) {
                b->click();
                return;
            }
        box->reject();
    });
    timer_.start(20);
}

BoxWatcher::~BoxWatcher() { timer_.stop(); }

SmallTmpfs::SmallTmpfs(const std::string& sizeSpec) {
    path = vexatest::makeTempDir("vexa-tmpfs");
    ok = vexatest::runCommand("mount -t tmpfs -o size=" + sizeSpec + " tmpfs '" + path + "'") == 0;
}

SmallTmpfs::~SmallTmpfs() {
    if (ok) vexatest::runCommand("umount '" + path + "'");
    QDir(QString::fromStdString(path)).removeRecursively();
}

std::unique_ptr<Edit> openEditor(const std::string& path) {
    auto edit = std::make_unique<Edit>();
    Edit* e = edit.get();
    QObject::connect(e, &Edit::NewPlayFile, e, [e](const QString& p) { e->newfileselected(p, 0); });
    e->resize(600, 300);
    e->newfileselected(QString::fromStdString(path), 0);
    return edit;
}

void answerAsConsole(Edit& edit, QString& playFile, bool atShownEntry) {
    Edit* e = &edit;
    QObject::disconnect(e, &Edit::NewPlayFile, nullptr, nullptr);
    QObject::connect(e, &Edit::NewPlayFile, e, [e, &playFile, atShownEntry](const QString& p) {
        if (!p.isEmpty()) playFile = p;
        e->newfileselected(playFile, atShownEntry ? e->m_currentIndex : 0);
    });
}

void selectMs(Edit& edit, int startMs, int endMs) {
    const int fpu = edit.m_currentEntry->sampleRate / ENVELOPE_UNITS_PER_SECOND;
    edit.env->selStart = startMs / ENVELOPE_MS_PER_UNIT;
    edit.env->selEnd = endMs / ENVELOPE_MS_PER_UNIT;
    edit.m_currentEntry->parts[0].start = static_cast<int64_t>(edit.env->selStart) * fpu;
    edit.m_currentEntry->parts[0].end = static_cast<int64_t>(edit.env->selEnd) * fpu;
}
