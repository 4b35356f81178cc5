// File records of a render job or playlist for tests, for the test
// programs that link the audio-file library (header only: the support
// library itself does not).
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FileToPublish.h"

namespace vexatest {

// Zeroed records for the paths; they own their arrays (new[]), as records
// filled by a render do, and free them on destruction.
struct SourceFiles {
    std::vector<FileToPublish> records;
    explicit SourceFiles(const std::vector<std::string>& paths) : records(paths.size()) {
        for (size_t i = 0; i < paths.size(); ++i) {
            std::memset(&records[i], 0, sizeof(FileToPublish));
            std::snprintf(records[i].path, sizeof records[i].path, "%s", paths[i].c_str());
        }
    }
    ~SourceFiles() {
        for (FileToPublish& r : records) ReleaseFileToPublish(&r);
    }
    SourceFiles(const SourceFiles&) = delete;
    SourceFiles& operator=(const SourceFiles&) = delete;
    void setParts(int file, const std::vector<PublishPart>& parts) {
        FileToPublish& r = records[static_cast<size_t>(file)];
        delete[] r.parts;
        r.parts = new PublishPart[parts.size()];
        std::copy(parts.begin(), parts.end(), r.parts);
        r.partCount = static_cast<int32_t>(parts.size());
    }
};

}  // namespace vexatest
