// The editor's own images (resources/editor), compiled into the editor's
// library. Registered once, on the GUI thread, before the first editor
// builds its form; safe to call again.
#pragma once

void InitEditorResources();
