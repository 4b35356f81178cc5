#include "SessionBus.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QFileInfo>
#include <QObject>
#include <QThread>

#include "PeerProcess.h"

class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortal(unsigned scheme) : scheme_(scheme) {}

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        if (nameSpace != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant(QString()));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(scheme_))));
    }

private:
    unsigned scheme_;
};

namespace {

QString address;
std::string busDir;
std::unique_ptr<vexatest::PeerProcess> bus;
int portalCount = 0;

}  // namespace

void startPrivateBus() {
    busDir = vexatest::makeTempDir("vexa-bus");
    std::string socket = busDir + "/bus";
    bus = std::make_unique<vexatest::PeerProcess>();
    if (!bus->start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket},
                    busDir + "/bus.log"))
        return;
    for (int i = 0; i < 1000 && !QFileInfo::exists(QString::fromStdString(socket)); ++i) QThread::msleep(10);
    address = QString::fromStdString("unix:path=" + socket);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.toLocal8Bit().constData(), 1);
}

void stopPrivateBus() {
    bus.reset();
    vexatest::runCommand("rm -rf '" + busDir + "'");
}

QString privateBusAddress() { return address; }

PortalOnBus::PortalOnBus(unsigned scheme)
    : thread_(std::make_unique<QThread>()), portal_(std::make_unique<FakePortal>(scheme)) {
    thread_->start();
    portal_->moveToThread(thread_.get());
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QString("fake-portal-%1").arg(++portalCount)));
    registered_ = connection_->isConnected() &&
                  connection_->registerObject("/org/freedesktop/portal/desktop", portal_.get(),
                                              QDBusConnection::ExportAllSlots) &&
                  connection_->registerService("org.freedesktop.portal.Desktop");
}

PortalOnBus::~PortalOnBus() {
    connection_->unregisterService("org.freedesktop.portal.Desktop");
    connection_->unregisterObject("/org/freedesktop/portal/desktop");
    QString name = connection_->name();
    connection_.reset();
    QDBusConnection::disconnectFromBus(name);
    thread_->quit();
    thread_->wait();
}

#include "SessionBus.moc"
