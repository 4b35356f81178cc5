// The settings keys of the small dialogs of the shell, in one place.
#pragma once

namespace DialogSettingsKeys {

// The update check's cache of the last version file it read.
inline constexpr char kUpdateLast[] = "Update check/last";                        // date of the last request
inline constexpr char kUpdateLastVersion[] = "Update check/lastversion";          // "version" of the file
inline constexpr char kUpdateLastDownload[] = "Update check/lastdownload";        // "download" of the file
inline constexpr char kUpdateLastHistory[] = "Update check/lasthistory";          // history newer than ours
inline constexpr char kUpdateLastInstructions[] = "Update check/lastinstructions";
inline constexpr char kUpdateSkipVersion[] = "Update check/skipversion";          // "Skip this version"

// Window rectangle of the text prompt.
inline constexpr char kChooseNameGeometry[] = "Geometry/ChooseName";

}  // namespace DialogSettingsKeys
