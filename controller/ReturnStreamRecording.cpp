#include "CZuzeLib.h"
#include "livelib.h"

namespace {
// Separate files are written by the controller; the engine then buffers as
// for the plain outgoing stream.
constexpr int kRecordSeparateFiles = 5;
}  // namespace

void CZuzeLib::SetReturnStreamRecording(int mode) {
    if (mode == m_recordMode) return;
    m_recordMode = mode;
    if (m_engine) m_engine->setOption(OPTION_RECORD_MODE, mode == kRecordSeparateFiles ? 0 : mode);
}
