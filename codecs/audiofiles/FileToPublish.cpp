#include "FileToPublish.h"

#include <cstring>

void ReleaseFileToPublish(FileToPublish* file) {
    if (!file) return;
    delete[] file->parts;
    delete[] file->levels;
    file->parts = nullptr;
    file->levels = nullptr;
    file->partCount = 0;
    file->levelCount = 0;
}

void CopyFileToPublishSource(FileToPublish* to, const FileToPublish& from) {
    std::memcpy(to->path, from.path, sizeof to->path);
    to->path[PUBLISH_PATH_CHARS - 1] = '\0';
    std::memcpy(to->displayName, from.displayName, sizeof to->displayName);
    to->displayName[PUBLISH_NAME_CHARS - 1] = '\0';
    if (from.partCount > 0 && from.parts) {
        to->parts = new PublishPart[static_cast<size_t>(from.partCount)];
        std::memcpy(to->parts, from.parts, sizeof(PublishPart) * static_cast<size_t>(from.partCount));
        to->partCount = from.partCount;
    }
}

bool SamePartLists(const PublishPart* a, int countA, const PublishPart* b, int countB) {
    if (countA != countB) return false;
    for (int i = 0; i < countA; ++i)
        if (a[i].start != b[i].start || a[i].end != b[i].end) return false;
    return true;
}
