// The settings keys this subsystem reads and writes, in one place.
#pragma once

namespace SettingsKeys {

// Phone-book credentials (stored enciphered).
inline constexpr char kPhonebookURL[] = "Options/pbURL";
// Written through storeCredential like the other credentials. The key text is the contract with
// existing stores: if it changes, values saved earlier are no longer found.
inline constexpr char kPhonebookUser[] = "Options/epbUser";
inline constexpr char kPhonebookPassword[] = "Options/epbPassword";
// updateWithJSON reads the old text of this key to name the pending reload, so it must be read
// before the new address is written.
inline constexpr char kFixedPhonebookURL[] = "Options/pbFixedURL";
inline constexpr char kFixedPhonebookUser[] = "Options/pbFixedUser";
// Compared in opened form with the member; a difference in address, user, password or auto-load
// alone is enough to ask for a reload.
inline constexpr char kFixedPhonebookPassword[] = "Options/pbFixedPassword";
// Whether the phone books of pbURL and pbFixedURL are fetched again at start
// and after new options.
inline constexpr char kPhonebookAutoLoad[] = "Options/pbAutoLoad";
// A plain bool, not enciphered. A missing entry reads as false when updateWithJSON looks for
// changes.
inline constexpr char kFixedPhonebookAutoLoad[] = "Options/pbFixedAutoLoad";

// Provisioned values that stand in for addresses and credentials built into
// other programs of this kind: cloaked hex texts (see AesCloak.h), empty by
// default, which leaves their feature off.
inline constexpr char kBuiltinPhonebookURL[] = "Builtin/PhonebookURL";
inline constexpr char kBuiltinPhonebookUser[] = "Builtin/PhonebookUser";
inline constexpr char kBuiltinPhonebookPassword[] = "Builtin/PhonebookPassword";
inline constexpr char kBuiltinUpdateBase[] = "Builtin/UpdateBase";
inline constexpr char kBuiltinProxyQuery[] = "Builtin/ProxyQuery";
// The host of the echo-test service; the default station calls it on its
// port (empty: no echo-test station is offered).
inline constexpr char kBuiltinEchoTestHost[] = "Builtin/EchoTestHost";

// The settings model's keys (read at construction, written at OK).
inline constexpr char kGeometry[] = "Geometry/Options";
// Holds text for display, in the short date format of the user's locale, so it is not suited to
// being parsed back into a date.
inline constexpr char kConfigLoaded[] = "Options/ConfigLoaded";
inline constexpr char kThemeStyle[] = "Options/ThemeStyle";
inline constexpr char kDisplayTheme[] = "Options/DisplayTheme";
inline constexpr char kLanguageSet6[] = "Options/LanguageSet6";
inline constexpr char kLanguageSet[] = "Options/LanguageSet";
inline constexpr char kAutoCheckUpdates[] = "Options/AutoCheckUpdates";
// The gate of the remote configuration. It is written even when the document closes it, while the
// rest of that document is then ignored.
inline constexpr char kConfigOn[] = "Options/ConfigOn";
// The https address the remote configuration is fetched from (empty: none).
inline constexpr char kConfigURL[] = "Options/ConfigURL";
// The "r" is lower case in the key, unlike its neighbours; keys are case-sensitive on some
// platforms, so keep it as it is.
inline constexpr char kRecordLength[] = "Options/recordLength";
inline constexpr char kDifferentiateWithoutColor[] = "Options/DifferentiateWithoutColor";
inline constexpr char kEnablePhoneUI[] = "Options/EnablePhoneUI";
inline constexpr char kXTalkCompensation[] = "Options/XTalkCompensation";
inline constexpr char kScreenProxLock[] = "Options/ScreenProxLock";
// Set remotely by opt_disp_jitter, where a number other than 0 means on.
inline constexpr char kShowConnectionQuality[] = "Options/ShowConnectionQuality";
inline constexpr char kShowCPUinfo[] = "Options/ShowCPUinfo";
// Set remotely by opt_discon_warning.
inline constexpr char kButtonGuard[] = "Options/ButtonGuard";
inline constexpr char kMicSliderLock[] = "Options/MicSliderLock";
inline constexpr char kMicMuteNotCue[] = "Options/MicMuteNotCue";
inline constexpr char kMicFaderAsLevel[] = "Options/MicFaderAsLevel";
inline constexpr char kShowClock[] = "Options/ShowClock";
// Lies in the group "Buttons", not "Options", so code that walks the "Options" group does not meet
// it.
inline constexpr char kMuteBell[] = "Buttons/MuteBell";
inline constexpr char kSilenceDetectLevel[] = "Options/SilenceDetectLevel";
// Constant and key text are spelled differently. Stores are searched by the key text, so bringing
// the two into line would lose the saved value.
inline constexpr char kPoroDIntegration[] = "Options/PoroDIntergration";
// The same text serves as the entry in unreadableKeys, so both uses must go through this constant.
inline constexpr char kDefaultUser[] = "Options/eDefaultUser";
inline constexpr char kDefaultPassword[] = "Options/eDefaultPassword";
// Differs from kDefaultUser only by the missing "e" in the text. The two are separate entries and
// can stand side by side in one store.
inline constexpr char kOldDefaultUser[] = "Options/DefaultUser";
inline constexpr char kOldDefaultPassword[] = "Options/DefaultPassword";
// Written with a plain setValue, unlike the user and password that belong to it.
inline constexpr char kDefaultSipServer[] = "Options/DefaultSipServer";
inline constexpr char kSipDisplayname[] = "Options/SipDisplayname";
inline constexpr char kVexaUser[] = "Options/eDefaultVexaUser";
inline constexpr char kVexaPassword[] = "Options/eDefaultVexaPassword";
inline constexpr char kVexaDisplayname[] = "Options/VexaDisplayname";
// Stored as text, even when the remote document gives a number.
inline constexpr char kRTPPort[] = "Options/RTPPort";
inline constexpr char kEnableIPV6[] = "Options/EnableIPV6";
inline constexpr char kSipTransport[] = "Options/SipTransport";
inline constexpr char kSipSessiontimer[] = "Options/SipSessiontimer";
inline constexpr char kSipDscp[] = "Options/SipDscp";
inline constexpr char kRtpDscp[] = "Options/RtpDscp";
inline constexpr char kRtpTimeOut[] = "Options/RtpTimeOut";
inline constexpr char kRtpTimeOutAlarm[] = "Options/RtpTimeOutAlarm";
inline constexpr char kSipAnswerTimout[] = "Options/SipAnswerTimout";
inline constexpr char kShowSipDisplayName[] = "Options/ShowSipDisplayName";
inline constexpr char kAutoAnswer[] = "Options/AutoAnswer";
inline constexpr char kSipRingtone[] = "Options/SipRingtone";
inline constexpr char kAutoDND[] = "Options/AutoDND";
inline constexpr char kAutoCallForward[] = "Options/AutoCallForward";
inline constexpr char kCFNumber[] = "Options/CFNumber";
inline constexpr char kCFNumberOff[] = "Options/CFNumberOff";
inline constexpr char kNic[] = "Options/Nic";
// The prefix of the three keys that follow, not the key of a single value. Renaming it means
// renaming them too.
inline constexpr char kSipGroup[] = "Options/SIP";
inline constexpr char kExtraIDOn[] = "Options/SIP/ExtraIDOn";
inline constexpr char kNrExtraIdentities[] = "Options/SIP/NrExtraIdentities";
// A pattern, not a finished key: "%1" has to be filled with a number first, so 2 gives
// "Options/SIP/Server2".
inline constexpr char kExtraIdentity[] = "Options/SIP/Server%1";
inline constexpr char kStationsNrMax[] = "Options/StationsNrMax";
inline constexpr char kAutoConnectAtStartup[] = "Options/AutoConnectAtStartup";
// The remote configuration writes it only after the folder is known to exist. In a backup a path
// below the home folder is written with the placeholder: "/home/me/Music" becomes
// "%userprofile%/Music", and restoring puts in the home folder of the new machine.
inline constexpr char kDefaultRecordingFolder[] = "Options/DefaultRecordingFolder";
// Holds the data value of the combo item, not its position, so reordering the items leaves stored
// settings valid.
inline constexpr char kReturnStreamRecording[] = "Options/ReturnStreamRecording";
inline constexpr char kRecordNrChannels[] = "Options/RecordNrChannels";
inline constexpr char kRecordNrBits[] = "Options/RecordNrBits";
inline constexpr char kAutoRecordOn[] = "Options/AutoRecordOn";
// When the remote configuration leaves this on, it switches the AutoPlayFile member off.
inline constexpr char kAutoLoadRecording[] = "Options/AutoLoadRecording";
inline constexpr char kAutoPlayFile[] = "Options/AutoPlayFile";
inline constexpr char kFadeType[] = "Options/FadeType";
// The key text starts with a lower-case "o", although the constant does not.
inline constexpr char kOnLeavingEditor[] = "Options/onLeavingEditor";
// The phone-book user without the "e" of kPhonebookUser; a separate entry, as with the password
// below.
inline constexpr char kOldPhonebookUser[] = "Options/pbUser";
inline constexpr char kOldPhonebookPassword[] = "Options/pbPassword";
// Has no slash and so belongs to no group; the spaces are part of the key.
inline constexpr char kLastPhonebookURL[] = "Last phonebook URL";
// updateWithJSON derives it from the server text, so an empty ftp_server stores false here.
inline constexpr char kFtpOn[] = "Upload/FTP/On";
inline constexpr char kFtpOrganisation[] = "Upload/FTP/Organisation";
inline constexpr char kFtpCountry[] = "Upload/FTP/Country";
inline constexpr char kFtpReporter[] = "Upload/FTP/Reporter";
inline constexpr char kFtpURL[] = "Upload/FTP/URL";
inline constexpr char kFtpDirectory[] = "Upload/FTP/Directory";
inline constexpr char kFtpUser[] = "Upload/FTP/User";
// Goes through storeCredential like kFtpUser, while address and directory are stored as plain
// text.
inline constexpr char kFtpPassword[] = "Upload/FTP/Password";
inline constexpr char kStoryFtpServer[] = "Upload/STORY/FTPServer";
inline constexpr char kStoryOutput[] = "Upload/STORY/Output";
inline constexpr char kStoryCloud[] = "Upload/STORY/Cloud";
inline constexpr char kStoryAuthor[] = "Upload/STORY/Author";
inline constexpr char kStoryOrganisation[] = "Upload/STORY/Organisation";
// In the group "Options", while the other STORY keys lie under "Upload/STORY".
inline constexpr char kStory[] = "Options/STORY";
inline constexpr char kWZT[] = "Options/WZT";
inline constexpr char kWZTDisable[] = "Options/WZT_Disable";
// Directly under "Upload", so it does not collide with the FTP address in "Upload/FTP/URL".
inline constexpr char kWZTURL[] = "Upload/URL";
// The "e" sets this entry and the password apart from the two old ones below, which use the same
// words without it.
inline constexpr char kWZTUser[] = "Upload/euser";
inline constexpr char kWZTPassword[] = "Upload/epassword";
inline constexpr char kWZTOldUser[] = "Upload/user";
inline constexpr char kWZTOldPassword[] = "Upload/password";
inline constexpr char kReporter[] = "Options/Reporter";
inline constexpr char kOrganisation[] = "Options/Organisation";
inline constexpr char kKELP[] = "Upload/KELP";
inline constexpr char kUploadFT[] = "Upload/FT";
// Ends like kUploadFT but lies in another group, so the two are independent values.
inline constexpr char kOptionsFT[] = "Options/FT";
inline constexpr char kOptionsFTDisable[] = "Options/FT_Disable";
inline constexpr char kLoggingLevel[] = "Options/LoggingLevel";
inline constexpr char kLoggingDays[] = "Options/LoggingDays";
inline constexpr char kLogDir[] = "Options/LogDir";
inline constexpr char kEmberName[] = "Options/Ember/Name";
inline constexpr char kEmberPort[] = "Options/Ember/Port";
inline constexpr char kEmberNameAsTitle[] = "Options/Ember/NameAsTitle";
inline constexpr char kEmberNameAsTag[] = "Options/Ember/NameAsTag";
inline constexpr char kEmberGroupTag[] = "Options/Ember/GroupTag";
inline constexpr char kAutoGrid[] = "Options/AutoGrid";

// The RTP port list stored for an empty field.
inline constexpr char kDefaultRtpPort[] = "5004";

}  // namespace SettingsKeys
