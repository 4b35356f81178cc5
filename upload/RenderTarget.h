// Where an upload dialog writes its rendered file in the temporary folder,
// shared by the FTP and the archive upload dialogs. Plain functions; no state.
#pragma once

#include <QString>

#include <vector>

#include "FileToPublish.h"

// True when path names one of the sources (the same absolute path, or the
// same file reached through another path).
bool IsRenderSource(const QString& path, const std::vector<FileToPublish>& sources);

// folder/baseName+extension, or the first free numbered name
// folder/baseName-N+extension when that one is a source: a source in the
// temporary folder is never overwritten by its own render.
QString RenderTargetPath(const QString& folder, const QString& baseName, const QString& extension,
                         const std::vector<FileToPublish>& sources);
