#include "xplatform.h"

#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

#include "DesktopQueries.h"
#include "PortableMode.h"

xplatform platform;
bool callNoticeShown = false;

namespace {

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
    // Past the application's end the sound effect cannot be deleted
    // safely; the application normally took it with it (releaseSound).
    if (!QCoreApplication::instance()) (void)soundEffect.release();
}

void xplatform::releaseSound() {
    platform.releaseRegistered = false;
    if (platform.soundEffect) platform.soundEffect->stop();
    platform.soundEffect.reset();
    // The effect leaves its audio output to be deleted later: now, while
    // the application can still do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void xplatform::watchApplicationEnd() {
    if (releaseRegistered || !QCoreApplication::instance()) return;
    qAddPostRoutine(&xplatform::releaseSound);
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
        emit showCallNotice(tr("Incoming call from:\n") + caller);
        xPlaySound(true, true, QString());
        return 0;
    }
    callNoticeShown = false;
    emit hideCallNotice();
    if (soundEffect) soundEffect->stop();
    return 0;
}

void xplatform::notificationselected(QString button) {
    if (soundEffect) soundEffect->stop();
    if (button == kPickupButton)
        emit Pickup(QString());
    else if (button == kRejectButton)
        emit Dismiss();
    emit hideCallNotice();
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
