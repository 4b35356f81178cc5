// The program's view of the operating system: writable folders, the user's
// name as the device name, the desktop's appearance settings, the incoming-call
// notice with its ring, media permissions and the key-store encryption of
// credentials.
//
// One instance exists for the whole run, the global `platform`, constructed
// before main and destroyed at exit. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

class xplatform : public QObject {
    Q_OBJECT
public:
    xplatform();
    ~xplatform() override;

    // Base folder choices of WritableLocation (low 8 bits of its kind).
    enum Location : int {
        DataLocation = 2,     // the data folder (and any kind not listed)
        MusicLocation = 4,    // the user's music folder
        LogLocation = 8,      // the log folder of "Options/LogDir"
        TempLocation = 16,    // the system's temporary folder
        LocationMask = 0xFF,
        LogWithoutSettingsName = 0x400,  // with LogLocation: leave out the settings file's name
    };

    // dir and name joined by one "/", an absolute result cleaned, without a
    // trailing "/"; the folder is created with its parents. Returned also when
    // it could not be created; "" for two empty texts (nothing is created).
    static QString newFilePath(const QString& dir, const QString& name);
    // A writable folder of the kind (see Location) joined with sub by
    // newFilePath. The data folder kinds give "" (and create nothing) while
    // the data folder is not known yet.
    QString WritableLocation(int kind, const QString& sub);
};

extern xplatform platform;
