// The console's widgets joined to the controller: the level meter's poll
// reads the controller's levels, connection quality and quality switch, and
// the microphone popup's monitoring switches are the controller's.
// GUI thread; the controller must outlive what is joined to it.
#pragma once

#include "LevelMeterWidget.h"
#include "MonitorControls.h"

class CZuzeLib;

// The meter's readings from the controller.
LevelMeter::Source ControllerMeterSource(CZuzeLib* controller);

class ControllerMonitorControls : public MonitorControls {
public:
    explicit ControllerMonitorControls(CZuzeLib* controller) : m_controller(controller) {}
    void setLoCut(bool on) override;
    void setPostHPCue(bool on) override;
    bool isPostHPCue() const override;
    void setCueLevel(int dB) override;
    int cueLevel() const override;
    bool isCueOn() const override;
    bool isInputMuted() const override;

private:
    CZuzeLib* m_controller;  // not owned
};
