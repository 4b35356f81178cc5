// The driver's media work done the controller's way: recordings through the
// controller's broadcast-WAVE recorder with its record thread, file and
// playlist playback through the engine's player with its play thread, and
// the import of MPEG files.
// Threads: the recorder's sent side on the capture thread, its received
// side on the play-out thread, the record and play tickers on threads of
// their own; everything else on the driver's main thread.
// Lifetime: owned by the driver for one session.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "FileToPublish.h"
#include "initlive.h"

class livelib;
class recordfile;

class DriverRecorder {
public:
    DriverRecorder();
    ~DriverRecorder();
    DriverRecorder(const DriverRecorder&) = delete;
    DriverRecorder& operator=(const DriverRecorder&) = delete;

    // FILE.wav names the folder and the base name; the template decides the
    // file name ("%b" keeps FILE.wav). Mode 5 adds a ".in" recording of the
    // play-out. False with a message when no file can be started.
    bool start(const std::string& file, const std::string& recordTemplate, int mode, int channels, int rate,
               std::string& error);
    bool active() const { return out != nullptr; }
    void sent(const RecordBlock* block);
    void received(const int32_t* samples, int frames, int channels);
    // Stops the record thread and closes the files; false when a write failed.
    bool finish(std::string& error);

private:
    std::unique_ptr<recordfile> out;
    std::unique_ptr<recordfile> in;
    std::thread ticker;
    std::atomic<bool> stopping{false};
    std::atomic<bool> failed{false};
};

class DriverPlayer {
public:
    DriverPlayer();
    ~DriverPlayer();
    DriverPlayer(const DriverPlayer&) = delete;
    DriverPlayer& operator=(const DriverPlayer&) = delete;

    // Reads a ".wav"/".bwf" file or an ".lpl" list; false with a message.
    bool load(const std::string& path, std::string& error);
    int sampleRate() const;
    // Frames of all entries (their first parts) at the first entry's rate.
    long long frames() const;
    // Starts the whole list from its first entry into the stream.
    bool start(livelib& engine, int channels, std::string& error);
    bool ended() const { return done.load(); }
    void stop();

private:
    std::unique_ptr<FileToPublish[]> entries;
    int count = 0;
    livelib* engine = nullptr;
    std::thread ticker;
    std::atomic<bool> stopping{false};
    std::atomic<bool> done{false};
};

// Converts FILE into the folder (WAVE files are copied, MPEG files
// decoded); prints "converted=PATH". Returns the exit code.
int RunDriverConvert(const std::string& file, const std::string& folder, std::string& error);
