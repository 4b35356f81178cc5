// The set-up of one render job and, while the job runs, its status.
#pragma once

#include <cstdint>

#include "FileToPublish.h"

enum : int32_t {
    PUBLISH_KIND_PARSE_ONLY = -1,  // parse the source files only (writing parts back)
    PUBLISH_KIND_BY_CODEC = 0,     // output chosen by `codec`
    PUBLISH_KIND_MPEG_BWF = 1,     // MPEG-1 Layer II in broadcast WAVE
    PUBLISH_CODEC_PCM_BY_FILE = -1,  // L24 for 24-bit sources, else L16
    PUBLISH_CODEC_RAW = 35,          // no encoding: the processed 32-bit samples
    PUBLISH_SERIAL_CHARS = 12,
    // `status` of a job whose output is refused: a codec without a
    // container for kind 0, a broadcast WAVE at another rate than 48 kHz,
    // or rates the embedded send path cannot carry.
    PUBLISH_STATUS_UNSUPPORTED_OUTPUT = -1,
    // Fade words: bits 24-31 the type, bits 0-23 the length in ms.
    PUBLISH_FADE_LINEAR = 0,
    PUBLISH_FADE_QUADRATIC = 1,
    PUBLISH_FADE_DB = 2,
    PUBLISH_FADE_TYPE_SHIFT = 24,
    PUBLISH_FADE_MS_MASK = 0xFFFFFF,
};

struct initpublish {
    int32_t kind;
    const char* originator;        // at most 30 characters used; null keeps the template
    const char* description;       // at most 254 characters used; null keeps the template
    const char* countryCode;       // 2 characters; null: not written
    const char* organisationCode;  // 3 characters; null: not written
    char serialNumber[PUBLISH_SERIAL_CHARS];  // not terminated
    int32_t sourceRate;    // set by the renderer: rate of the first file to render
    int32_t outputRate;
    int32_t gainDb;        // 0: samples untouched
    int32_t channels;      // 0: the largest count among the files; written back
    int32_t totalSamples;  // written back: source frames the job renders
    uint8_t hour, minute, second, year, month, day;  // year counts from 2000
    int32_t codec;         // CodecId, PUBLISH_CODEC_PCM_BY_FILE or PUBLISH_CODEC_RAW
    int32_t bitrate;
    int32_t samplesDone;   // status: source frames rendered
    int32_t fileIndex;     // set-up: first file, -1 the whole list; status: file being rendered
    int32_t partSamplesRead;
    int32_t partLength;
    int32_t partIndex;
    int32_t partSamplesRead2;
    int32_t startMs;       // -1: from the start of the first part
    int32_t fadeIn;
    int32_t fadeOut;
    int32_t fileCount;
    FileToPublish* files;
    int32_t status;        // written back: 0, a WAVE reader status or PUBLISH_STATUS_UNSUPPORTED_OUTPUT
};
