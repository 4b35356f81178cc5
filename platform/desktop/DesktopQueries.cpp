#include "DesktopQueries.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#include <QtGlobal>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

const char kSchemeVariable[] = "VEXA_COLOR_SCHEME";
const char kPortalService[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";
const char kPortalSettings[] = "org.freedesktop.portal.Settings";
const char kAppearanceNamespace[] = "org.freedesktop.appearance";
const char kColorSchemeKey[] = "color-scheme";
const char kPortalConnectionName[] = "vexa-appearance-query";
constexpr uint kPreferDark = 1;
constexpr int kPortalTimeoutMs = 1000;
constexpr size_t kPasswdBuffer = 16384;

// The portal wraps the value in one or two variants.
QVariant unwrap(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

}  // namespace

QString UserFullName() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(kPasswdBuffer);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return QString();
    QString gecos = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "");
    QString name = gecos.section(',', 0, 0).trimmed();
    return name.isEmpty() ? QString::fromLocal8Bit(found->pw_name) : name;
}

bool DesktopPrefersDark() {
    const QByteArray forced = qgetenv(kSchemeVariable).trimmed().toLower();
    if (forced == "dark") return true;
    if (forced == "light") return false;

    // A connection of its own for the one question, closed again at once:
    // asked rarely, and nothing of it outlives the call.
    QDBusMessage reply;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kPortalConnectionName);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
            call << QString(kAppearanceNamespace) << QString(kColorSchemeKey);
            reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
        }
    }
    QDBusConnection::disconnectFromBus(kPortalConnectionName);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    bool ok = false;
    uint scheme = unwrap(reply.arguments().first()).toUInt(&ok);
    return ok && scheme == kPreferDark;
}
