// The program's data folder in the user's data location
// (GenericDataLocation + "/com.quorvan.v4all/", ending in a slash): the
// phone books, the editor's work folder and the key store live there. Read
// afresh at each call, so a changed XDG_DATA_HOME is seen at once.
#pragma once

#include <QString>

QString StandardDataFolder();
