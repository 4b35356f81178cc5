// The program's view of the operating system: writable folders, the user's
// name as the device name, the desktop's appearance settings, the incoming-call
// notice with its ring, media permissions and the key-store encryption of
// credentials.
//
// The incoming-call notice is kept here (whether it is up, the ring) but
// shown by the window layer: CallStatus reports it through showCallNotice
// and hideCallNotice, and the owner of the notice window hands its buttons
// to notificationselected.
//
// One instance exists for the whole run, the global `platform`, constructed
// before main and destroyed at exit. The ring player is made on first use
// and deleted when the application object goes (or with the platform
// object, whichever is first). GUI thread only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

#include "keystore.h"

class QSoundEffect;
class QWidget;

// Media permission states as the callers know them.
enum MediaAccess : int {
    MEDIA_ACCESS_NOT_DETERMINED = 0,
    MEDIA_ACCESS_RESTRICTED = 1,
    MEDIA_ACCESS_DENIED = 2,
    MEDIA_ACCESS_AUTHORIZED = 3,
};

// True while the incoming-call notice is up (set by CallStatus(1), cleared
// by any other clearing CallStatus).
extern bool callNoticeShown;

class xplatform : public QObject {
    Q_OBJECT
public:
    xplatform();
    ~xplatform() override;

    // The ring sound (file or resource URL); set by the main window.
    QString ringSource;
    // The main window; set by it, not used here.
    QWidget* mainWindow = nullptr;

    // CallStatus types.
    enum CallNotice : int { CallNoticeClear = 0, CallNoticeIncoming = 1, CallNoticeKeep = 2 };

    // Plays the ring (source, or ringSource when empty), once or repeating;
    // on false stops it. A source that cannot be played is silent.
    void xPlaySound(bool on, bool loop, QString source);
    // Type 1 puts the incoming-call notice for caller up (showCallNotice)
    // and rings, unless the notice is already up; type 2 does nothing;
    // anything else (and type 1 while the notice is up) takes the notice
    // down (hideCallNotice) and stops the ring. Returns 0.
    int CallStatus(int type, QString caller, int code);
    // The user's full name.
    QString GetDeviceName();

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

    // Media permissions are always granted on this platform: no message.
    void RequestCameraAccess();
    int RequestMicAccess();

    bool systemInDarkMode();
    QString systemAccentColor();
    bool systemColorDiffentiate();
    bool systemColorHighcontrast();
    float systemDefaultFontSize();

    // Key-store encryption of credentials; empty in portable mode and on
    // any key-store failure (the caller then uses its fallback cipher).
    QByteArray encryptKeyStore(const QByteArray& data);
    QByteArray decryptKeyStore(const QByteArray& data);

    // Inert on this platform.
    void CallForward(QString target);
    void VolumeUpDown(int step);
    void setDoNotDisturb(bool on);
    void sendMidiData(int port, unsigned char* data, int length);
    // No share service here: false.
    bool share(QString path, QString mimeType);

signals:
    void Open();                 // not emitted on this platform
    void Dismiss();              // the user rejected the incoming call
    void Pickup(QString name);   // the user picked the incoming call up (name empty)
    // The incoming-call notice with its text ("Incoming call from:" and the
    // caller on the next line) is to be shown, or taken down.
    void showCallNotice(QString text);
    void hideCallNotice();

public slots:
    // A button of the notice window: "pickup", "reject", "ignore". Stops the
    // ring, tells the answer and takes the notice down; the notice stays up
    // for callNoticeShown until the controller's next clearing CallStatus.
    void notificationselected(QString button);

private:
    // Deletes the sound effect while its application still exists (run
    // when it goes).
    static void releaseSound();
    void watchApplicationEnd();

    std::unique_ptr<QSoundEffect> soundEffect;
    keystore keyStore;
    bool releaseRegistered = false;
};

extern xplatform platform;
