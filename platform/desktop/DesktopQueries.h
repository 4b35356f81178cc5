// What the desktop tells about the user and the look it wants. Each call
// asks afresh. GUI thread.
#pragma once

#include <QString>

// The user's full name: the first comma-separated field of the passwd
// entry's comment (gecos), else the login name; empty when there is no entry.
QString UserFullName();

// True when the desktop prefers a dark look. VEXA_COLOR_SCHEME=dark or
// light decides; otherwise the XDG desktop portal's "color-scheme" setting
// of "org.freedesktop.appearance" on the session bus (1 = prefer dark). No
// bus, no portal or no answer within a second: false.
bool DesktopPrefersDark();
