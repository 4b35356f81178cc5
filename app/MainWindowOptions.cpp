// Applying the settings: the main window pushes the settings model's values
// into the controller, the phone books, the theme's search path and the
// language.
#include <QDir>
#include <QMenu>

#include "CZuzeLib.h"
#include "ControllerOptions.h"
#include "Edit.h"
#include "choosestation.h"
#include "MainWindow.h"
#include "Options.h"
#include "phonebookIO.h"
#include "ZuzeWindow.h"
#include "xplatform.h"

namespace {
enum DisplayThemeSet : int { ThemeClassic = 0, ThemeGrey = 1, ThemeGold = 2, ThemeGrey3D = 3 };
}  // namespace

void MainWindow::SetOptions() {
    if (!m_options) return;
    const Options& o = *m_options;
    nightMode(o.ThemeStyle);
    platform.ringSource = o.SipRingtone ? o.RingtonePath : QString();

    if (ControlZuzeLib) ApplyOptionsToController(o, *ControlZuzeLib);

    // The controller's product name without blanks names the themed image sets.
    const QString product = CZuzeLib::ProductName().remove(QLatin1Char(' '));
    switch (o.DisplayTheme) {
    case ThemeClassic: QDir::setSearchPaths(QStringLiteral("theme"), {QStringLiteral(":/classic")}); break;
    case ThemeGrey: QDir::setSearchPaths(QStringLiteral("theme"), {QStringLiteral(":/%1-grey").arg(product)}); break;
    case ThemeGold: QDir::setSearchPaths(QStringLiteral("theme"), {QStringLiteral(":/%1-gold").arg(product)}); break;
    case ThemeGrey3D:
        QDir::setSearchPaths(QStringLiteral("theme"), {QStringLiteral(":/%1-grey3D").arg(product)});
        break;
    default: break;
    }

    pushConsoleOptions();

    if (m_phonebooks) {
        m_phonebooks->setSipServer(o.DefaultSipServer, o.DefaultUser);
        m_phonebooks->setPresence(o.PresenceOn, o.StationsNrMax);
    }
    if (m_chooseStation) m_chooseStation->reloadTheme(o.DisplayTheme);
    if (m_editor) {
        m_editor->setPath(o.DefaultRecordingFolder);
        m_editor->reloadTheme(o.DisplayTheme);
        m_editor->FadeType = o.FadeType;
    }
    retranslate(o.Language);
}

void MainWindow::pushConsoleOptions() {
    if (!m_options || !m_consolePage) return;
    const Options& o = *m_options;
    ZuzeWindow* console = m_consolePage;
    // Before the theme reload, which draws the buttons with it.
    console->setDifferentiateWithoutColor(o.DifferentiateWithoutColor);
    console->setButtonGuard(o.ButtonGuard);
    console->setMicMuteNotCue(o.MicMuteNotCue);
    console->setMicSliderLock(o.MicSliderLock);
    console->setShowClock(o.ShowClock);
    console->SetDefaultRecordingFolder(o.DefaultRecordingFolder);
    console->setMicFaderType();
    console->reloadTheme(o.DisplayTheme);
    console->NewOptions();
}

void MainWindow::NewOptions() {
    SetOptions();
    if (!m_options) return;
    ui.actionFTP->setVisible(m_options->FTPOn);
    ui.actionWZT->setVisible(m_options->WZTOn);
    ui.actionSTORY->setVisible(m_options->STORYOn);
    if (m_editor) {
        m_editor->setFTP(m_options->FTPOn);
        m_editor->setWZT(m_options->WZTOn);
    }
    if (!m_options->PendingPhonebookReload.isEmpty() && m_phonebooks) {
        m_phonebooks->RemovePhonebook(m_options->PendingPhonebookReload);
        m_options->PendingPhonebookReload.clear();
        m_phonebooks->reloadDefaultUrl();
    }
}
