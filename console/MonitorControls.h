// The controller's monitoring switches as the microphone popup uses them:
// low cut, cue after the headphone fader, cue level, and the cue and input
// mute states it shows. The console hands the popup the controller's side.
// GUI thread.
#pragma once

class MonitorControls {
public:
    virtual ~MonitorControls() = default;
    virtual void setLoCut(bool on) = 0;
    virtual void setPostHPCue(bool on) = 0;
    virtual bool isPostHPCue() const = 0;
    virtual void setCueLevel(int dB) = 0;
    virtual int cueLevel() const = 0;
    virtual bool isCueOn() const = 0;
    virtual bool isInputMuted() const = 0;
};
