// The settings keys this subsystem reads and writes, in one place.
#pragma once

namespace SettingsKeys {

// Phone-book credentials (stored enciphered).
inline constexpr char kPhonebookURL[] = "Options/pbURL";
inline constexpr char kPhonebookUser[] = "Options/epbUser";
inline constexpr char kPhonebookPassword[] = "Options/epbPassword";
inline constexpr char kFixedPhonebookURL[] = "Options/pbFixedURL";
inline constexpr char kFixedPhonebookUser[] = "Options/pbFixedUser";
inline constexpr char kFixedPhonebookPassword[] = "Options/pbFixedPassword";
// Whether the phone books of pbURL and pbFixedURL are fetched again at start
// and after new options.
inline constexpr char kPhonebookAutoLoad[] = "Options/pbAutoLoad";
inline constexpr char kFixedPhonebookAutoLoad[] = "Options/pbFixedAutoLoad";

// Provisioned values that stand in for addresses and credentials built into
// other programs of this kind: cloaked hex texts (see AesCloak.h), empty by
// default, which leaves their feature off.
inline constexpr char kBuiltinPhonebookURL[] = "Builtin/PhonebookURL";
inline constexpr char kBuiltinPhonebookUser[] = "Builtin/PhonebookUser";
inline constexpr char kBuiltinPhonebookPassword[] = "Builtin/PhonebookPassword";
inline constexpr char kBuiltinUpdateBase[] = "Builtin/UpdateBase";
inline constexpr char kBuiltinProxyQuery[] = "Builtin/ProxyQuery";

}  // namespace SettingsKeys
