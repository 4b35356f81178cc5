// The driver's recording (--record, --record-template, --record-mode or
// --option 8) and file playback (--play) through the controller, as the
// console drives them: the record mode is the controller's return-stream
// recording, the next recording is prepared with SetRecordFile (FILE.wav
// names the folder and the base name; the template, "%b" by default, the
// file name) and started with Record once the call button is on; the play
// file is set with SetPlayFile and started with Play. The console's two
// ticker threads write the recording every 100 ms and keep the player fed
// every 50 ms. A playlist plays whole: when an entry ends the next one is
// started, as the play button pressed again would, until the list is back
// at its first entry. Recordings are 24-bit broadcast WAVE: the run's
// settings store (a temporary one, never the user's) holds the record
// options while the run lasts.
// Threads: everything on the calling (main) thread; the tickers run on
// their own. Lifetime: one run; created before the controller's engine
// starts, finished before the controller goes.
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "EngineDriverOptions.h"

class CZuzeLib;
class ConsoleTickers;

namespace driver {

// A stepped run that records or plays goes at most this many times real
// time: the record thread writes every 100 ms into a ring of about 5 s,
// the play thread feeds the player every 50 ms.
constexpr double kFastMediaPace = 4.0;

// The record mode of a run: --record-mode, else the last --option 8, else 0.
int RecordModeOf(const EngineDriverOptions& options);

class ControllerMedia {
public:
    ControllerMedia(CZuzeLib& lib, const EngineDriverOptions& options);
    ~ControllerMedia();
    ControllerMedia(const ControllerMedia&) = delete;
    ControllerMedia& operator=(const ControllerMedia&) = delete;

    bool recording() const { return !options.recordFile.empty(); }
    bool playing() const { return !options.playFile.empty(); }
    bool active() const { return recording() || playing(); }

    // Before the engine starts: the record mode, the recording's name and
    // the play file. False, with the reason in `error`, when the folder
    // cannot be written or the file not be played.
    bool Prepare(std::string& error);
    // Once the audio runs with the call button on: starts the recording and
    // the playback. False with the reason in `error`.
    bool Start(std::string& error);
    // True while the playback runs (always false without --play).
    bool PlaybackRuns() const;
    // True while a stepped device is to wait for the playback: an entry has
    // been played out and the next one (or the end) is still to come, or the
    // player has no block ready for an entry with time left. The entries
    // then follow each other without a gap and none plays silence.
    bool WaitsForPlayback() const;
    // A write that failed while recording; `error` then holds why.
    bool Failed(std::string& error) const;
    // Stops the playback and the recording; prints "recorded=PATH". False,
    // with the reason in `error`, when the recording could not be written.
    bool Finish(std::string& error);

private:
    void onPlayStopped();

    CZuzeLib& lib;
    const EngineDriverOptions& options;
    QObject context;  // the connections to the controller's signals
    QTemporaryDir store;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<ConsoleTickers> tickers;
    QString recordError;  // why the recording failed
    QString recordName;   // the file being recorded
    bool recordStarted = false;
    bool playRuns = false;
    bool switching = false;  // the next entry of a list is due
    bool finished = false;
};

}  // namespace driver
