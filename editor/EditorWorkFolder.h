// The editor's work folder, home of its undo, redo, clipboard and scratch
// files and of the note that lets a later start repair an interrupted edit.
#pragma once

#include <QString>

// The data folder's "VexaShared", created when missing; empty while the
// data folder is not known yet (nothing may then be removed or written).
// GUI thread.
QString editorWorkFolder();
