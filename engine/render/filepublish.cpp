/*
 * Passes calls through to the one render job it owns, so callers need not check whether a job
 * exists. Rendering goes through the job made from the caller's setup. Writing parts takes another
 * path: it drops that job and runs a short-lived parse-only one over private copies of the
 * records, and afterwards the forwarding calls answer empty.
 */
#include "filepublish.h"

#include <cstring>
#include <vector>

#include "publish.h"

filepublish::filepublish(initpublish* setup) {
    if (setup) job = new publish(setup);
}

filepublish::~filepublish() { delete job; }

const uint8_t* filepublish::GetHeaderForFiles(int* length, char* extension, bool withLevels) {
    if (job) return job->GetHeaderForFiles(length, extension, withLevels);
    if (length) *length = 0;
    return nullptr;
}

const uint8_t* filepublish::GetHeader(int* length, char* extension) {
    if (job) return job->GetHeader(length, extension, false);
    if (length) *length = 0;
    return nullptr;
}

WavBuf* filepublish::GetDataForFiles(int withLevels, int* bytes) {
    if (job) return job->GetDataForFiles(withLevels, bytes);
    if (bytes) *bytes = 0;
    return nullptr;
}

initpublish* filepublish::GetStatus() { return job ? job->GetStatus() : nullptr; }

const uint8_t* filepublish::GetLastChunks(int* length) { return job ? job->GetLastChunks(length) : nullptr; }

WavBuf* filepublish::Convert(WavBuf* block) { return job ? job->Convert(block) : nullptr; }

// A parse-only job over copies of the records reads the parts now in the
// files; only files whose parts differ are written.
int filepublish::WriteNewParts(FileToPublish* files, int count) {
    delete job;
    job = nullptr;
    if (!files || count <= 0) return 0;
    std::vector<FileToPublish> copies(files, files + count);
    // The copies are shallow: without this reset they would share arrays with the caller's
    // records, and the release below would hit those. Zero counts also make the job read both
    // lists from the file.
    for (FileToPublish& c : copies) {
        c.partCount = 0;
        c.parts = nullptr;
        c.levelCount = 0;
        c.levels = nullptr;
    }
    initpublish setup;
    std::memset(&setup, 0, sizeof setup);
    setup.kind = PUBLISH_KIND_PARSE_ONLY;
    setup.fileIndex = -1;
    setup.startMs = -1;
    setup.fileCount = count;
    setup.files = copies.data();
    int result;
    {
        publish reading(&setup);
        result = reading.WriteNewParts(files, count);
    }
    // The inner block has already ended the job, which worked on these records through a pointer.
    for (FileToPublish& c : copies) ReleaseFileToPublish(&c);
    return result;
}
