#include "ControllerLinks.h"

#include "CZuzeLib.h"

LevelMeter::Source ControllerMeterSource(CZuzeLib* controller) {
    LevelMeter::Source source;
    source.levels = [controller](level* sent, level* received) { controller->GetLevels(sent, received); };
    source.quality = [controller](ConnectionQuality* remote, ConnectionQuality* local) {
        controller->GetConnectionQuality(remote, local);
    };
    source.showQuality = [controller] { return controller->m_showQuality; };
    return source;
}

void ControllerMonitorControls::setLoCut(bool on) { m_controller->setLoCut(on); }
void ControllerMonitorControls::setPostHPCue(bool on) { m_controller->setPostHPCue(on); }
bool ControllerMonitorControls::isPostHPCue() const { return m_controller->isPostHPCue(); }
void ControllerMonitorControls::setCueLevel(int dB) { m_controller->setCueLevel(dB); }
int ControllerMonitorControls::cueLevel() const { return m_controller->cueLevel(); }
bool ControllerMonitorControls::isCueOn() const { return m_controller->isCueOn(); }
bool ControllerMonitorControls::isInputMuted() const { return m_controller->m_inputMuted; }
