#include "EditorResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function of the global namespace.
static void initEditorQrc() { Q_INIT_RESOURCE(editor); }

void InitEditorResources() {
    static const bool done = (initEditorQrc(), true);
    (void)done;
}
