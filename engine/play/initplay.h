// The start record of file playback (passed by value), and the status the
// file player keeps in its copy of it.
#pragma once

#include <cstdint>

#include "FileToPublish.h"

// What the player's check reports (a peek only reports, it queues nothing).
enum : int {
    PLAY_CHECK_ENDED = 0,       // the end was reported: the controller stops
    PLAY_CHECK_PLAYING = 1,     // playing; for a peek: more than one block queued
    PLAY_CHECK_PEEK_EMPTY = 2,  // a peek: no block queued (one queued: one more)
};

struct initplay {
    int32_t channels;      // of the stream (kept, not used for playback)
    int32_t fileRate;      // Hz
    int32_t reserved0;
    int32_t fileCount;
    FileToPublish* files;
    int32_t currentFile;   // status: the file being played
    int32_t fileIndex;     // the file to play; -1 the whole list
    int32_t startMs;       // -1: from the start of the first part
    int32_t partRead;      // status: frames read of the current part
    int32_t partLength;    // status: frames of the current part
    int32_t position;      // status: frames played (play-out cursor)
    int32_t length;        // status: frames to play
    int32_t reserved1[3];
};
