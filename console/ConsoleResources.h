// The console's images in the program's resources: plain ones as ":/<name>",
// the themed set under ":/VEXAAtlas-grey" (reached as "theme:<name>"), the
// product picture as ":/ButtonAbout". Linked from a static library, so they
// are registered once by InitConsoleResources before the console is built.
// GUI thread.
#pragma once

void InitConsoleResources();
