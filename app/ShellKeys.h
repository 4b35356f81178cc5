// The settings keys the application shell reads and writes, in one place.
#pragma once

namespace ShellKeys {

inline constexpr char kGeometryGroup[] = "Geometry";
inline constexpr char kMainWindowGeometry[] = "Geometry/MainWindow";

}  // namespace ShellKeys
