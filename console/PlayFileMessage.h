// The message the console shows when a file or playlist cannot be made the
// play file: the reason for the controller's result and, by the kind of
// file, the box's title and text (no box for other kinds).
// Plain functions, any thread; texts in the "ZuzeBase" context.
#pragma once

#include <QString>

struct PlayFileMessage {
    bool show = false;
    QString title;
    QString text;
};

// Why SetPlayFile refused the file (result r, not 0).
QString PlayFileFailureReason(const QString& name, int r);
PlayFileMessage PlayFileFailureMessage(const QString& name, int r);
