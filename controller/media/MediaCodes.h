// Numbers of the controller's media operations: UpdateCall codes, timer
// requests of StartStopTimer, record modes and the play file results.
#pragma once

#include "CallUpdateCodes.h"

// StartStopTimer requests: which thread, started or stopped.
enum : int {
    TIMER_RECORD_START = 0,
    TIMER_RECORD_STOP = 1,
    TIMER_PLAY_START = 2,
    TIMER_PLAY_STOP = 3,
    TIMER_RECORD_MS = 100,
    TIMER_PLAY_MS = 50,
};

// Values of "Options/ReturnStreamRecording".
enum : int {
    RECORD_MODE_OUT = 0,
    RECORD_MODE_MIX = 1,
    RECORD_MODE_IN = 2,
    RECORD_MODE_SEPARATE_CHANNELS = 4,
    RECORD_MODE_SEPARATE_FILES = 5,
    RECORD_MODE_INPUT_DIRECT = 6,
};

// Results of the media operations.
enum : int {
    MEDIA_DONE = 0,
    MEDIA_NOT_DONE = 1,
    PLAYFILE_CONVERT_FIRST = 33,
    PLAY_STOP_REQUEST = -2,
};

// Free-space limits of recording, in seconds.
enum : int {
    RECORD_MIN_START_SECONDS = 1860,
    RECORD_WARN_SECONDS = 959,
    RECORD_SPACE_CHECK_TICKS = 300,
    RECORD_WARN_DTMF_KEY = 1,
    RECORD_WARN_DTMF_MS = 800,
};
