#include "CZuzeLib.h"
#include "MediaCodes.h"
#include "livelib.h"

void CZuzeLib::SetReturnStreamRecording(int mode) {
    if (mode == m_recordMode) return;
    m_recordMode = mode;
    // Separate files are written by the controller; the engine then buffers
    // as for the plain outgoing stream.
    if (m_engine) m_engine->setOption(OPTION_RECORD_MODE, mode == RECORD_MODE_SEPARATE_FILES ? 0 : mode);
    // The prepared recorders follow the new mode.
    if (!m_recordFolder.isEmpty()) SetRecordFile(m_recordFolder, m_recordBaseName, m_recordCounter, m_recordTemplate);
}
