// Whether the dark style is in force. Set by the main window whenever it
// applies a theme; read by dialogs that pick light or dark icons. True until
// the first theme is applied. GUI thread.
#pragma once

extern bool isDarkStyle;
