// Settings keys of the archive upload dialog (read and written only by
// uploadWZT).
#pragma once

namespace wztkeys {
inline constexpr char kGeometry[] = "Geometry/WZT";
inline constexpr char kBaseUrl[] = "Upload/WZT/BaseURL";
inline constexpr char kNamespace[] = "Upload/WZT/Namespace";
inline constexpr char kFileName[] = "Upload/filename";
inline constexpr char kTable[] = "Upload/table";
inline constexpr char kType[] = "Upload/type";
inline constexpr char kTheme[] = "Upload/theme";
inline constexpr char kSource[] = "Upload/source";
inline constexpr char kCity[] = "Upload/city";
inline constexpr char kInformat[] = "Upload/informat";
inline constexpr char kLanguage[] = "Upload/language";
inline constexpr char kPriority[] = "Upload/priority";
inline constexpr char kDepartment[] = "Upload/department";
inline constexpr char kEditor[] = "Upload/editor";
inline constexpr char kOwner[] = "Upload/owner";
inline constexpr char kDescription[] = "Upload/description";
inline constexpr char kBwf[] = "Upload/BWF";
inline constexpr char kCodec[] = "Upload/codec";
inline constexpr char kBitrate[] = "Upload/bitrate";
inline constexpr char kTitle[] = "Upload/title";
inline constexpr char kVsat[] = "Upload/vsat";
inline constexpr char kReplicatorTargets[] = "Upload/replicatortargets";
inline constexpr char kTargetTable[] = "Upload/zielen";

inline constexpr char kDefaultTable[] = "default";
inline constexpr char kDefaultNamespace[] = "urn:vexa:archive-upload";
inline constexpr int kDefaultBitrate = 64000;
}  // namespace wztkeys
