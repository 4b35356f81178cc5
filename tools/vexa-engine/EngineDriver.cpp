#include "EngineDriver.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ControllerCall.h"
#include "ControllerKinds.h"
#include "ControllerListen.h"
#include "ControllerLocal.h"
#include "ControllerStream.h"
#include "ControllerSession.h"
#include "StationChecks.h"
#include "StationCsvReader.h"
#include "StationProtocol.h"

namespace {

using driver::kExitFailure;
constexpr int kCodecSet = 0;
constexpr size_t kMaxStationFileBytes = 16u * 1024 * 1024;
// Station names listed when the one asked for is missing.
constexpr int kNamesShown = 10;

bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return text.size() <= kMaxStationFileBytes;
}

// The input frames a run captures at `rate`: the input's, or --seconds (no
// more than the input holds).
int64_t runFrames(const EngineDriverOptions& options, int rate, int64_t inputFrames) {
    int64_t total = options.seconds >= 0 ? static_cast<int64_t>(options.seconds * rate) : 0;
    if (inputFrames > 0 && (options.seconds < 0 || total > inputFrames)) total = inputFrames;
    return total;
}

}  // namespace

bool EngineDriver::loadStation(const EngineDriverOptions& options, std::string& error) {
    if (options.stationsFile.empty()) return true;
    std::string text;
    if (!readText(options.stationsFile, text)) {
        error = "cannot read station list " + options.stationsFile;
        return false;
    }
    DropByteOrderMark(text);
    if (!CheckStationHeader(text, error)) {
        error = options.stationsFile + ": " + error;
        return false;
    }
    int count = 0;
    StationProfile** list = ParseStationList(text.c_str(), static_cast<int>(text.size()), &count, kCodecSet, 0);
    for (int i = 0; list && i < count; ++i) {
        if (options.stationName == list[i]->name) {
            station = *list[i];  // the driver's own copy, like the controller's
            haveStation = true;
            if (CheckStationValues(text, station, kCodecSet, error)) return true;
            error = options.stationsFile + ": " + error;
            return false;
        }
    }
    error = "no station named \"" + options.stationName + "\" in " + options.stationsFile +
            (count > 0 ? "; it holds " + StationNamesOf(list, count, kNamesShown) : "; it holds no station");
    return false;
}


bool EngineDriver::loadInput(const EngineDriverOptions& options, std::string& error) {
    if (options.inputFile.empty()) return true;
    std::string why;
    if (!input.open(options.inputFile, why)) {
        error = "cannot read " + options.inputFile + ": " + why;
        return false;
    }
    if (input.frames() == 0) {
        error = options.inputFile + " holds no audio";
        return false;
    }
    return true;
}

int EngineDriver::Run(const EngineDriverOptions& options, std::string& error) {
    if (!loadStation(options, error) || !loadInput(options, error)) return kExitFailure;
    if (options.sipMode()) return runSip(options, error);
    if (haveStation && StationStreamsToServer(station)) {
        error = ControllerStreamRefusal(options, station, input.sampleRate());
        if (!error.empty()) return kExitFailure;
        return RunControllerStream(options, station, input.channels(), runFrames(options, driver::DeviceRateOf(station), input.frames()),
                                   error);
    }
    // A playback that sets the run's length ends a run that neither sends
    // nor listens.
    if (!options.playFile.empty() && options.seconds < 0 && options.inputFile.empty() &&
        (!options.sendTo.empty() || options.listenPort > 0)) {
        error = "--play without --seconds or --input (the run lasting as long as the playback) goes only with a run "
                "that neither sends nor listens";
        return kExitFailure;
    }
    // Without --stations the driver's default station.
    const bool defaultStation = !haveStation;
    if (defaultStation) station = driver::DriverDefaultStation();
    error = ControllerKindRefusal(options, station);
    if (error.empty()) error = ControllerListenRefusal(options, station, input.sampleRate());
    if (!error.empty()) return kExitFailure;
    if (ControllerSendsRtp(options, station)) {
        const int rate = input.frames() > 0 ? input.sampleRate() : driver::DeviceRateOf(station);
        return RunControllerSend(options, station, input.channels(), input.frames() > 0 ? input.sampleRate() : 0,
                                 runFrames(options, rate, input.frames()), error);
    }
    if (ControllerListens(options, station, input.sampleRate()))
        return RunControllerListen(options, station, input.channels(), input.frames(), error);
    if (ControllerRunsLocally(options))
        return RunControllerLocal(options, station, defaultStation, input.channels(), input.sampleRate(),
                                  input.frames(), error);
    error = "this combination of options has no run";
    return kExitFailure;
}

int EngineDriver::runSip(const EngineDriverOptions& options, std::string& error) {
    if (!haveStation || !StationProtocolIsSip(station.protocol)) {
        error = "station \"" + options.stationName + "\" is not a SIP station";
        return kExitFailure;
    }
    // A file that cannot be written fails before any SIP traffic.
    for (const std::string& path : {options.outputFile, options.deviceOutputFile}) {
        if (path.empty()) continue;
        if (FILE* probe = std::fopen(path.c_str(), "wb")) {
            std::fclose(probe);
        } else {
            error = "cannot write " + path;
            return kExitFailure;
        }
    }
    return RunControllerCall(options, station, error);
}
