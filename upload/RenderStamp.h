// The creation date and time a rendered upload carries in its broadcast-WAVE
// header, shared by the FTP and the archive upload dialogs.
#pragma once

#include <QDateTime>

#include "initpublish.h"

// Writes the local date and time of now into the render set-up.
void StampRenderSetup(initpublish& setup, const QDateTime& now);
