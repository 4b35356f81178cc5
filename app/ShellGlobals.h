// Globals of the application shell beside those of ui/common/ and the
// platform: the application font's pixel size, the medium of portable mode
// and the one main window. Set on the GUI thread at start-up, read-only
// afterwards.
#pragma once

#include <QString>

class MainWindow;

// The application font's pixel size; 40 until the main window sets 13.
extern float fontsize;
// The folder the program runs from in portable mode (null otherwise).
extern QString USBPath;
// The main window built first; returned by MainWindow::instance().
extern MainWindow* static_winprt;

// The settings file of portable mode, in the "Windows" subfolder of the
// program's folder; its presence switches portable mode on.
inline constexpr char kPortableSettingsFile[] = "VexaBeaconSettings.ini";
inline constexpr char kPortableSubfolder[] = "/Windows/";

// Portable mode: sets USBdrive and USBPath when programDir holds the
// portable settings file; otherwise both stay off.
void detectPortableMode(const QString& programDir);
