#include "FileToPublish.h"

void ReleaseFileToPublish(FileToPublish* file) {
    if (!file) return;
    delete[] file->parts;
    delete[] file->levels;
    file->parts = nullptr;
    file->levels = nullptr;
    file->partCount = 0;
    file->levelCount = 0;
}

bool SamePartLists(const PublishPart* a, int countA, const PublishPart* b, int countB) {
    if (countA != countB) return false;
    for (int i = 0; i < countA; ++i)
        if (a[i].start != b[i].start || a[i].end != b[i].end) return false;
    return true;
}
