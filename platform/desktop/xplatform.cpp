#include "xplatform.h"

#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

#include "DesktopQueries.h"
#include "PortableMode.h"
#include "callwarning.h"

xplatform platform;
bool callNoticeShown = false;

namespace {

const char kWindowTitle[] = "VEXA Atlas";
const char kPickupButton[] = "pickup";
const char kRejectButton[] = "reject";
const char kAccentColor[] = "#0078d7";
constexpr float kDefaultFontSize = 12.5f;

QUrl soundUrl(const QString& source) {
    QUrl url(source);
    return url.scheme().isEmpty() && source.startsWith('/') ? QUrl::fromLocalFile(source) : url;
}

}  // namespace

xplatform::xplatform() = default;

xplatform::~xplatform() {
    if (soundEffect) soundEffect->stop();
    // Past the application's end the widgets cannot be deleted safely; the
    // application normally took them with it (releaseWidgets).
    if (!QCoreApplication::instance()) {
        (void)callWindow.release();
        (void)soundEffect.release();
    }
}

void xplatform::releaseWidgets() {
    platform.releaseRegistered = false;
    if (platform.soundEffect) platform.soundEffect->stop();
    platform.soundEffect.reset();
    platform.callWindow.reset();
}

void xplatform::watchApplicationEnd() {
    if (releaseRegistered || !QCoreApplication::instance()) return;
    qAddPostRoutine(&xplatform::releaseWidgets);
    releaseRegistered = true;
}

void xplatform::xPlaySound(bool on, bool loop, QString source) {
    if (source.isEmpty()) source = ringSource;
    if (!on) {
        if (soundEffect) soundEffect->stop();
        return;
    }
    if (!soundEffect) {
        soundEffect = std::make_unique<QSoundEffect>();
        watchApplicationEnd();
    }
    soundEffect->setSource(soundUrl(source));
    soundEffect->setLoopCount(loop ? QSoundEffect::Infinite : 0);
    soundEffect->play();
}

int xplatform::CallStatus(int type, QString caller, int) {
    if (type == CallNoticeKeep) return 0;
    if (type == CallNoticeIncoming && !callNoticeShown) {
        callNoticeShown = true;
        if (!callWindow) {
            callWindow = std::make_unique<callwarning>();
            connect(callWindow.get(), &callwarning::cwbutton, this, &xplatform::notificationselected);
            watchApplicationEnd();
        }
        callWindow->setWindowTitle(kWindowTitle);
        callWindow->setLabel(tr("Incoming call from:\n") + caller);
        callWindow->showNormal();
        callWindow->activateWindow();
        callWindow->raise();
        xPlaySound(true, true, QString());
        return 0;
    }
    callNoticeShown = false;
    if (callWindow) callWindow->close();
    if (soundEffect) soundEffect->stop();
    return 0;
}

void xplatform::notificationselected(QString button) {
    if (soundEffect) soundEffect->stop();
    if (button == kPickupButton)
        emit Pickup(QString());
    else if (button == kRejectButton)
        emit Dismiss();
    if (callWindow) callWindow->close();
}

QString xplatform::GetDeviceName() { return UserFullName(); }

void xplatform::RequestCameraAccess() {}

int xplatform::RequestMicAccess() { return MEDIA_ACCESS_AUTHORIZED; }

bool xplatform::systemInDarkMode() { return DesktopPrefersDark(); }

QString xplatform::systemAccentColor() { return kAccentColor; }

bool xplatform::systemColorDiffentiate() { return false; }

bool xplatform::systemColorHighcontrast() { return false; }

float xplatform::systemDefaultFontSize() { return kDefaultFontSize; }

QByteArray xplatform::encryptKeyStore(const QByteArray& data) {
    return USBdrive ? QByteArray() : keyStore.doEncryption(data);
}

QByteArray xplatform::decryptKeyStore(const QByteArray& data) {
    return USBdrive ? QByteArray() : keyStore.doDecryption(data);
}

void xplatform::CallForward(QString) {}

void xplatform::VolumeUpDown(int) {}

void xplatform::setDoNotDisturb(bool) {}

void xplatform::sendMidiData(int, unsigned char*, int) {}

bool xplatform::share(QString, QString) { return false; }
