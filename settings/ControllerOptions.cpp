#include "ControllerOptions.h"

#include "CZuzeLib.h"
#include "Options.h"

namespace {
// Registration retries: forever while the program should stay registered.
constexpr int kRetriesForever = -1;
constexpr int kRetriesDefault = 3;
}  // namespace

void ApplyOptionsToController(const Options& o, CZuzeLib& c) {
    c.m_showQuality = o.ShowConnectionQuality;
    c.SetReturnStreamRecording(o.ReturnStreamRecording);
    c.m_autoLoadRecording = o.AutoLoadRecording;
    c.SetDefaultUser(o.DefaultUser, o.DefaultPassword, o.SipDisplayname);
    c.SetDefaultVexaUser(o.VexaUser, o.VexaPassword, o.VexaDisplayname);
    c.SetNIC(o.Nic, false);
    c.SetXTalkCompensation(o.XTalkCompensation);
    c.m_autoCallForward = o.AutoCallForward;
    c.m_cfNumber = o.CFNumber;
    c.m_cfNumberOff = o.CFNumberOff;
    c.m_autoDnd = o.AutoDND;
    c.SetSIPDefaults(o.RTPPort, o.DefaultSipServer, o.EnableIPV6, o.SipDscp, o.SipSessiontimer, o.SipTransport,
                     o.ExtraIdentities, o.AutoConnectAtStartup ? kRetriesForever : kRetriesDefault,
                     o.SipAnswerTimout, !o.ShowSipDisplayName);
    // The RTP DSCP value is kept in the settings only.
    c.m_rtpTimeout = o.RtpTimeOut;
    c.m_rtpTimeoutAlarm = o.RtpTimeOutAlarm;
    c.m_autoAnswer = o.AutoAnswer;
    c.m_autoRecord = o.AutoRecordOn;
}
