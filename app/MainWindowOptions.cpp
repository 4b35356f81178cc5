// Applying the settings: the main window pushes the stored options into the
// controller, the phone books, the About box and the theme's search path.
#include <QDir>
#include <QMenu>
#include <QSettings>

#include "CZuzeLib.h"
#include "MainWindow.h"
#include "Options.h"
#include "ShellKeys.h"
#include "inisettings.h"
#include "phonebookIO.h"
#include "xplatform.h"

namespace {
// The controller's product name without blanks names the themed image sets.
const char kProductImageName[] = "VEXAAtlas";
const char kRingtone[] = "qrc:/files/ringtone.wav";
// Recently used stations the phone books keep by default.
constexpr int kDefaultStationsNrMax = 5;
constexpr int kDefaultAnswerTimeoutS = 20;
// Registration retries: forever while the program should stay registered.
constexpr int kRetriesForever = -1;
constexpr int kRetriesDefault = 3;

QVariant value(const char* key, const QVariant& fallback = QVariant()) { return inisettings->value(key, fallback); }

QByteArray decrypted(const char* key) { return Options::decrypt(value(key).toString()).toUtf8(); }

QList<QByteArray> extraIdentities() {
    QList<QByteArray> list;
    const int n = value(ShellKeys::kNrExtraIdentities, 0).toInt();
    for (int i = 0; i < n; ++i) {
        const QString stored = value(QString::fromLatin1(ShellKeys::kExtraIdentity).arg(i).toLatin1()).toString();
        if (!stored.isEmpty()) list.append(Options::decrypt(stored).toUtf8());
    }
    return list;
}
}  // namespace

void MainWindow::SetOptions() {
    if (!inisettings) return;
    nightMode(value(ShellKeys::kThemeStyle, 0).toInt());
    platform.ringSource = value(ShellKeys::kSipRingtone, true).toBool() ? QString::fromLatin1(kRingtone) : QString();

    if (CZuzeLib* c = ControlZuzeLib) {
        c->SetReturnStreamRecording(value(ShellKeys::kReturnStreamRecording, 0).toInt());
        c->m_defaultSipUser = decrypted(ShellKeys::kDefaultUser);
        c->m_defaultSipPassword = decrypted(ShellKeys::kDefaultPassword);
        c->m_defaultSipDisplayName = value(ShellKeys::kSipDisplayname).toString().toUtf8();
        c->m_defaultServiceUser = decrypted(ShellKeys::kDefaultVexaUser);
        c->m_defaultServicePassword = decrypted(ShellKeys::kDefaultVexaPassword);
        c->m_defaultServiceDisplayName = value(ShellKeys::kVexaDisplayname).toString().toUtf8();
        c->SetNIC(value(ShellKeys::kNic, -1).toInt(), false);
        c->SetXTalkCompensation(value(ShellKeys::kXTalkCompensation, false).toBool());
        c->m_autoCallForward = value(ShellKeys::kAutoCallForward, false).toBool();
        c->m_cfNumber = value(ShellKeys::kCFNumber).toString();
        c->m_cfNumberOff = value(ShellKeys::kCFNumberOff).toString();
        c->m_autoDnd = value(ShellKeys::kAutoDND, false).toBool();
        c->SetSIPDefaults(value(ShellKeys::kRTPPort, QStringLiteral("5004")).toString(),
                          value(ShellKeys::kDefaultSipServer).toString(), value(ShellKeys::kEnableIPV6, 0).toInt(),
                          value(ShellKeys::kSipDscp, 0).toInt(), value(ShellKeys::kSipSessiontimer, 0).toInt(),
                          value(ShellKeys::kSipTransport, 0).toInt(), extraIdentities(),
                          value(ShellKeys::kAutoConnectAtStartup, false).toBool() ? kRetriesForever : kRetriesDefault,
                          value(ShellKeys::kSipAnswerTimout, kDefaultAnswerTimeoutS).toInt(),
                          !value(ShellKeys::kShowSipDisplayName, true).toBool());
        // "Options/RtpDscp" is kept in the store only.
        c->m_rtpTimeout = value(ShellKeys::kRtpTimeOut, 0).toInt();
        c->m_rtpTimeoutAlarm = value(ShellKeys::kRtpTimeOutAlarm, 0).toInt();
        c->m_autoAnswer = value(ShellKeys::kAutoAnswer, false).toBool();
    }

    switch (value(ShellKeys::kDisplayTheme, 1).toInt()) {
    case 0: QDir::setSearchPaths(QStringLiteral("theme"), {QStringLiteral(":/classic")}); break;
    case 1: QDir::setSearchPaths(QStringLiteral("theme"), {QStringLiteral(":/%1-grey").arg(kProductImageName)}); break;
    case 2: QDir::setSearchPaths(QStringLiteral("theme"), {QStringLiteral(":/%1-gold").arg(kProductImageName)}); break;
    case 3:
        QDir::setSearchPaths(QStringLiteral("theme"), {QStringLiteral(":/%1-grey3D").arg(kProductImageName)});
        break;
    default: break;
    }

    if (m_phonebooks) {
        m_phonebooks->setSipServer(value(ShellKeys::kDefaultSipServer).toString(),
                                   QString::fromUtf8(decrypted(ShellKeys::kDefaultUser)));
        m_phonebooks->setPresence(false, value(ShellKeys::kStationsNrMax, kDefaultStationsNrMax).toInt());
    }
    retranslate(value(ShellKeys::kLanguageSet6, 0).toInt());
}

void MainWindow::NewOptions() {
    SetOptions();
    if (!inisettings) return;
    ui.actionFTP->setVisible(value(ShellKeys::kFtpOn, false).toBool());
    ui.actionWZT->setVisible(value(ShellKeys::kWZT, false).toBool());
    ui.actionSTORY->setVisible(value(ShellKeys::kSTORY, false).toBool());
}
