#include "EditorWorkFolder.h"

#include "xplatform.h"

QString editorWorkFolder() { return platform.WritableLocation(xplatform::DataLocation, "VexaShared"); }
