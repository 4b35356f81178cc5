// Settings keys of the FTP upload dialog (read and written only by Upload).
#pragma once

namespace uploadkeys {
inline constexpr char kGeometry[] = "Geometry/FTP";
inline constexpr char kFileName[] = "Upload/FTP/filename";
inline constexpr char kUrl[] = "Upload/FTP/URL";
inline constexpr char kDirectory[] = "Upload/FTP/Directory";
inline constexpr char kDescription[] = "Upload/FTP/description";
inline constexpr char kBwf[] = "Upload/FTP/BWF";
inline constexpr char kCodec[] = "Upload/FTP/codec";
inline constexpr char kBitrate[] = "Upload/FTP/bitrate";
inline constexpr char kCountry[] = "Upload/FTP/Country";
inline constexpr char kReporter[] = "Upload/FTP/Reporter";
inline constexpr char kOrganisation[] = "Upload/FTP/Organisation";
inline constexpr char kDepartment[] = "Upload/FTP/Department";
inline constexpr char kServerCount[] = "Upload/FTP/NrServers";
inline constexpr char kServerEntry[] = "Upload/FTP/Server%1";

inline constexpr int kDefaultBitrate = 64000;
}  // namespace uploadkeys
