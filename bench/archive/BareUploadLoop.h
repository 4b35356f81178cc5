// The yardstick of the archive upload's send phase: a bare
// QNetworkAccessManager loop that posts a file in chunks of 16 KiB to
// "<base>Upload/L1/T1", one chunk at a time, each posted from the previous
// one's answer, with the chunk headers the dialog sends ("mbFilename",
// "mbOffset", "mbMode"), over HTTP/1.1 on one kept-alive connection that a
// GET has opened before the clock starts. What the archive upload adds to
// this loop is its own cost.
//
// Threads: the calling thread, which must be the one of the running
// QCoreApplication; returns when the loop has ended.
#pragma once

#include <string>

struct BareUploadResult {
    double seconds = -1;        // first post to last answer; negative on failure
    long long bytes = 0;        // file bytes posted
    std::string error;          // why it failed
};

// caPem: the authority that signed the peer's certificate.
BareUploadResult RunBareUploadLoop(const std::string& base, const std::string& file, const std::string& caPem);
