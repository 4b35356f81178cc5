#include "ControllerMedia.h"

#include <QFileInfo>
#include <cstdio>

#include "CZuzeLib.h"
#include "CallUpdateCodes.h"
#include "ConsoleTickers.h"
#include "ControllerSession.h"
#include "LibOption.h"
#include "MediaCodes.h"
#include "inisettings.h"
#include "livelib.h"
#include "recordfile.h"

namespace driver {

namespace {
// The record options of the run's settings store.
const char kRecordBitsKey[] = "Options/RecordNrBits";
const char kReturnRecordingKey[] = "Options/ReturnStreamRecording";
constexpr int kRecordBits = 24;
// The first recording of a name carries number 1 where the template has "%n".
constexpr int kFirstRecordNumber = 1;
const QString kPlainTemplate = QStringLiteral("%b");

}  // namespace

int RecordModeOf(const EngineDriverOptions& options) {
    if (options.recordMode >= 0) return options.recordMode;
    int mode = 0;
    for (const auto& option : options.options)
        if (option.first == OPTION_RECORD_MODE) mode = option.second;
    return mode;
}

ControllerMedia::ControllerMedia(CZuzeLib& l, const EngineDriverOptions& o) : lib(l), options(o) {
    if (!active()) return;
    tickers = std::make_unique<ConsoleTickers>(&lib);
    QObject::connect(&lib, &CZuzeLib::UpdateCall, &context, [this](QString text, int code) {
        if (code == CALLCODE_RECORD_MESSAGE && recordError.isEmpty()) recordError = text;
    });
    QObject::connect(&lib, &CZuzeLib::DefaultRecordingFolderError, &context, [this](QString folder) {
        if (recordError.isEmpty()) recordError = QStringLiteral("cannot write a recording in ") + folder;
    });
    QObject::connect(&lib, &CZuzeLib::StopPlay, &context, [this] { onPlayStopped(); });
}

ControllerMedia::~ControllerMedia() {
    std::string ignored;
    Finish(ignored);
    tickers.reset();
    if (inisettings == settings.get()) inisettings = nullptr;
}

bool ControllerMedia::Prepare(std::string& error) {
    if (recording()) {
        if (!store.isValid()) {
            error = "cannot make a temporary folder for the run's settings";
            return false;
        }
        settings = std::make_unique<QSettings>(store.filePath(QStringLiteral("driver.ini")), QSettings::IniFormat);
        settings->setValue(QLatin1String(kRecordBitsKey), kRecordBits);
        settings->setValue(QLatin1String(kReturnRecordingKey), RecordModeOf(options));
        inisettings = settings.get();
        const QFileInfo file(QString::fromLocal8Bit(options.recordFile.c_str()));
        const QString folder = file.absolutePath();
        const QString name = QString::fromLocal8Bit(options.recordTemplate.c_str());
        if (lib.SetRecordFile(folder, file.completeBaseName(), kFirstRecordNumber,
                              name.isEmpty() ? kPlainTemplate : name)) {
            error = "cannot write a recording in " + folder.toStdString();
            return false;
        }
    }
    if (playing()) {
        const QString file = QString::fromLocal8Bit(options.playFile.c_str());
        if (!QFileInfo::exists(file)) {
            error = "no such file " + options.playFile;
            return false;
        }
        const int result = lib.SetPlayFile(QFileInfo(file).absoluteFilePath());
        if (result == PLAYFILE_CONVERT_FIRST) {
            error = options.playFile + " is to be converted first (--convert)";
            return false;
        }
        if (result != MEDIA_DONE) {
            error = "cannot play " + options.playFile + " (not a readable WAVE file or playlist, status " +
                    std::to_string(result) + ")";
            return false;
        }
    }
    return true;
}

bool ControllerMedia::Start(std::string& error) {
    if (recording()) {
        if (lib.Record(true) != MEDIA_DONE) {
            error = recordError.isEmpty() ? "the recording did not start" : OneLine(recordError);
            return false;
        }
        recordStarted = true;
        recordName = lib.m_outRecorder ? lib.m_outRecorder->FullFileName() : QString();
    }
    if (playing()) {
        if (lib.Play(-1, false) != MEDIA_DONE) {
            error = "cannot play " + options.playFile;
            return false;
        }
        playRuns = true;
    }
    return true;
}

bool ControllerMedia::PlaybackRuns() const { return playRuns; }

bool ControllerMedia::WaitsForPlayback() const {
    if (!playRuns) return false;
    if (switching) return true;
    // The player's blocks come from its timer thread, which a loaded
    // machine may hold back: a device stepped on meanwhile would play
    // silence in the entry's place and count it as played. It waits for a
    // block while the entry has time left, and plays out what the player
    // still holds once the time is up.
    livelib* engine = lib.m_engine;
    const int queue = engine ? engine->PlayCheck(true) : PLAY_CHECK_PEEK_EMPTY;
    if (lib.m_playRemaining.load() > 0) return queue == PLAY_CHECK_PEEK_EMPTY;
    return queue != PLAY_CHECK_PLAYING;
}

bool ControllerMedia::Failed(std::string& error) const {
    if (recordError.isEmpty()) return false;
    error = OneLine(recordError);
    return true;
}

// The end of a played entry (before the controller moves to the next
// one): the play button goes off, as the console's does, and, once the
// controller moved on, on again for the next entry of a list; the list
// ends after its last entry.
void ControllerMedia::onPlayStopped() {
    if (!playRuns || finished) return;
    const int count = lib.m_playSetup.fileCount;
    if (count > 1 && lib.m_playIndex.load() + 1 < count) {
        switching = true;
        QMetaObject::invokeMethod(
            &context,
            [this] {
                switching = false;
                if (finished) return;
                lib.Play(PLAY_STOP_REQUEST, false);
                if (lib.Play(-1, false) != MEDIA_DONE) playRuns = false;
            },
            Qt::QueuedConnection);
        return;
    }
    lib.Play(PLAY_STOP_REQUEST, false);
    playRuns = false;
}

bool ControllerMedia::Finish(std::string& error) {
    if (finished) return true;
    finished = true;
    if (playRuns) {
        lib.Play(PLAY_STOP_REQUEST, false);
        playRuns = false;
    }
    if (!recordStarted) return true;
    const QString& name = recordName;
    const bool writeFailed = !recordError.isEmpty() || (lib.m_outRecorder && lib.m_outRecorder->writeFailed()) ||
                             (lib.m_inRecorder && lib.m_inRecorder->writeFailed());
    // A failed write stopped the recording already (and prepared the next).
    if (lib.m_recording.load()) lib.Record(false);
    if (writeFailed) {
        error = recordError.isEmpty() ? "Recording stopped: can not write to " + name.toStdString()
                                      : OneLine(recordError);
        return false;
    }
    std::printf("recorded=%s\n", name.toLocal8Bit().constData());
    std::fflush(stdout);
    return true;
}

}  // namespace driver
