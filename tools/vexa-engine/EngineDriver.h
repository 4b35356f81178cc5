// Plays the controller's role for one connection without a user interface:
// takes a station from station CSV, starts the engine as the controller
// does, feeds capture blocks from a WAVE file (or silence) and sends every
// datagram the engine hands out over UDP; hands received datagrams to the
// engine and writes what its play-out entry returns to a WAVE file.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConnectionDefaults.h"
#include "EngineDriverOptions.h"
#include "StationProfile.h"
#include "UdpListener.h"
#include "VirtualWavFiles.h"
#include "initlive.h"

class livelib;
class DriverSocket;

class EngineDriver {
public:
    EngineDriver();
    ~EngineDriver();
    EngineDriver(const EngineDriver&) = delete;
    EngineDriver& operator=(const EngineDriver&) = delete;

    // Runs the whole session; returns the process exit code (0 success,
    // 1 a file, station or network problem) with a message in error.
    int Run(const EngineDriverOptions& options, std::string& error);

private:
    bool loadStation(const EngineDriverOptions& options, std::string& error);
    bool loadInput(const EngineDriverOptions& options, std::string& error);
    void startEngine(const EngineDriverOptions& options);
    // Feeds capture blocks through the capture entry until `total` frames
    // went in or stop is set; the input starts over at its end when
    // `repeat` is set.
    void feed(const EngineDriverOptions& options, int64_t total, bool repeat, const std::atomic<bool>& stop);
    void readInput(int frames, int32_t* out);
    bool inputFailedWhileFeeding(const EngineDriverOptions& options, std::string& error) const;
    void startDueKeys(const EngineDriverOptions& options, int rate);
    void keepRecord(const RecordBlock* r);
    void waitForEncoder(int maxWaiting) const;
    void printStats(double seconds) const;
    // A SIP station's call: registration, call or answer, media both ways.
    int runSip(const EngineDriverOptions& options, std::string& error);
    bool openOutput(const EngineDriverOptions& options, std::string& error);
    void receiveDatagram(uint8_t* datagram, int length);
    void startReceiving(const EngineDriverOptions& options);
    // The output thread runs playOut for `total` frames.
    void startPlayOut(const EngineDriverOptions& options, int64_t total);
    void finishPlayOut(bool now);
    void playOut(const EngineDriverOptions& options, int64_t total);
    void applyDueTalkback(const EngineDriverOptions& options, int64_t frames, int rate);
    void waitForStream(long long startMs) const;
    bool roomToReceive() const;
    double sessionSeconds(const EngineDriverOptions& options) const;
    bool receiveOnly(const EngineDriverOptions& options) const;
    void printReceiveStats() const;

    ConnectionDefaults defaults;
    char sipServer[256] = {};
    StationProfile station{};
    bool haveStation = false;
    bool repeatInput = false;
    initlive record{};
    VirtualWavReader input;  // streamed block by block
    bool inputFailed = false;
    livelib* engine = nullptr;
    int deviceChannels = 1;
    int64_t framesFed = 0;
    size_t nextKey = 0;
    std::string recordPath;
    VirtualWavWriter recordWav;
    int recordChannels = 0;
    bool recordFailed = false;

    // Receiving and play-out.
    UdpListener listener;
    bool listening = false;
    VirtualWavWriter wav;
    VirtualWavWriter deviceWav;
    size_t nextTalkback = 0;
    std::thread output;
    std::atomic<bool> stopOutput{false};
    int64_t framesOut = 0;
    static constexpr int kResultKinds = 8;     // ReceiveUDP results -1 .. 6
    static constexpr int kStatusKinds = 8;     // receive status 0 .. 7
    std::atomic<long long> results[kResultKinds] = {};
    long long statusBlocks[kStatusKinds] = {};
};
