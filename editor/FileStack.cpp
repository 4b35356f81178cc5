#include "FileStack.h"

#include "SafeFileCopy.h"

const char* const kStackPushFailed = "push current failed";
const char* const kStackPopCopyFailed = "copy top stack item to the current failed";
const char* const kStackPopMissing = "copy top stack item none existing file";
const char* const kStackRestoreCopyFailed = "copy last stack item to the current failed";
const char* const kStackNoSuchFile = "File Stack for none existing file";

namespace {
const char* const kDefaultPattern = "temp_%1.bin";
}

FileStack::~FileStack() { clear(); }

void FileStack::init(const QString& folderPath, const QString& namePattern) {
    folder.setPath(folderPath);
    if (!folder.exists()) folder.mkpath(".");
    pattern = namePattern.isEmpty() ? QString(kDefaultPattern) : namePattern;
}

void FileStack::clear() {
    while (!items.isEmpty()) QFile::remove(items.takeLast());
    errorText.clear();
}

void FileStack::newItem(QFile& file) {
    const QString name = folder.absolutePath() + "/" + QString(pattern).replace("%1", QString::number(items.size()));
    file.setFileName(name);
    if (QFile::exists(name)) QFile::remove(name);
    items.append(name);
}

void FileStack::pushCurrent() {
    QFile item;
    newItem(item);
    if (!copyFileSafely(current.fileName(), item.fileName())) {
        items.removeLast();
        errorText = kStackPushFailed;
    }
}

// The item replaces the current file only when complete (moved when both
// lie on one file system, else copied), so a failure leaves the current
// file as it was; the item's file then stays in the folder.
bool FileStack::popToCurrent() {
    if (items.isEmpty()) return false;
    const QString top = items.takeLast();
    if (QFile::exists(top)) {
        if (!moveFileSafely(top, current.fileName())) errorText = kStackPopCopyFailed;
    } else {
        errorText = kStackPopMissing;
    }
    return errorText.isEmpty();
}

bool FileStack::restoreFirst() {
    if (items.isEmpty()) return false;
    const QString top = items.takeLast();
    if (QFile::exists(top)) {
        if (!restoreFirst()) {
            if (!copyFileSafely(top, current.fileName(), CopyDurability::Durable)) errorText = kStackRestoreCopyFailed;
        }
        QFile::remove(top);
    }
    return errorText.isEmpty();
}
