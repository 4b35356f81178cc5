#include "ConsoleResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function of the global namespace.
static void initConsoleQrc() { Q_INIT_RESOURCE(console); }

void InitConsoleResources() {
    static const bool done = (initConsoleQrc(), true);
    (void)done;
}
