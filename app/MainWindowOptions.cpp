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
    // The grey set is the one built in: it stays on the search path behind the
    // chosen one, so that a set that is not built in (or a theme number of no
    // set) never leaves the console without its images.
    const QString product = CZuzeLib::ProductName().remove(QLatin1Char(' '));
    const QString builtIn = QStringLiteral(":/%1-grey").arg(product);
    QString chosen;
    switch (o.DisplayTheme) {
    case ThemeClassic: chosen = QStringLiteral(":/classic"); break;
    case ThemeGrey: chosen = builtIn; break;
    case ThemeGold: chosen = QStringLiteral(":/%1-gold").arg(product); break;
    case ThemeGrey3D: chosen = QStringLiteral(":/%1-grey3D").arg(product); break;
    default: break;
    }
    QStringList themePaths{builtIn};
    if (!chosen.isEmpty() && chosen != builtIn) themePaths.prepend(chosen);
    QDir::setSearchPaths(QStringLiteral("theme"), themePaths);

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
