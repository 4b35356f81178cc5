// The settings keys the application shell reads and writes, in one place.
#pragma once

namespace ShellKeys {

inline constexpr char kGeometryGroup[] = "Geometry";
inline constexpr char kMainWindowGeometry[] = "Geometry/MainWindow";

inline constexpr char kThemeStyle[] = "Options/ThemeStyle";
inline constexpr char kSipRingtone[] = "Options/SipRingtone";
inline constexpr char kReturnStreamRecording[] = "Options/ReturnStreamRecording";
inline constexpr char kDefaultUser[] = "Options/eDefaultUser";
inline constexpr char kDefaultPassword[] = "Options/eDefaultPassword";
inline constexpr char kSipDisplayname[] = "Options/SipDisplayname";
inline constexpr char kDefaultVexaUser[] = "Options/eDefaultVexaUser";
inline constexpr char kDefaultVexaPassword[] = "Options/eDefaultVexaPassword";
inline constexpr char kVexaDisplayname[] = "Options/VexaDisplayname";
inline constexpr char kNic[] = "Options/Nic";
inline constexpr char kXTalkCompensation[] = "Options/XTalkCompensation";
inline constexpr char kAutoCallForward[] = "Options/AutoCallForward";
inline constexpr char kCFNumber[] = "Options/CFNumber";
inline constexpr char kCFNumberOff[] = "Options/CFNumberOff";
inline constexpr char kAutoDND[] = "Options/AutoDND";
inline constexpr char kRTPPort[] = "Options/RTPPort";
inline constexpr char kDefaultSipServer[] = "Options/DefaultSipServer";
inline constexpr char kEnableIPV6[] = "Options/EnableIPV6";
inline constexpr char kSipDscp[] = "Options/SipDscp";
inline constexpr char kSipSessiontimer[] = "Options/SipSessiontimer";
inline constexpr char kSipTransport[] = "Options/SipTransport";
inline constexpr char kNrExtraIdentities[] = "Options/SIP/NrExtraIdentities";
inline constexpr char kExtraIdentity[] = "Options/SIP/Server%1";
inline constexpr char kAutoConnectAtStartup[] = "Options/AutoConnectAtStartup";
inline constexpr char kSipAnswerTimout[] = "Options/SipAnswerTimout";
inline constexpr char kShowSipDisplayName[] = "Options/ShowSipDisplayName";
inline constexpr char kRtpTimeOut[] = "Options/RtpTimeOut";
inline constexpr char kRtpTimeOutAlarm[] = "Options/RtpTimeOutAlarm";
inline constexpr char kAutoAnswer[] = "Options/AutoAnswer";
inline constexpr char kDisplayTheme[] = "Options/DisplayTheme";
inline constexpr char kStationsNrMax[] = "Options/StationsNrMax";
inline constexpr char kLanguageSet6[] = "Options/LanguageSet6";
inline constexpr char kFtpOn[] = "Upload/FTP/On";
inline constexpr char kWZT[] = "Options/WZT";
inline constexpr char kSTORY[] = "Options/STORY";
inline constexpr char kAutoCheckUpdates[] = "Options/AutoCheckUpdates";

}  // namespace ShellKeys
