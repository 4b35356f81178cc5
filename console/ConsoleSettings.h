// The settings keys the zuze console reads and writes, in one place.
#pragma once

namespace ConsoleSettings {

// Microphone popup.
inline constexpr char kLoCut[] = "Buttons/LoCut";
inline constexpr char kPostHPCue[] = "Buttons/PostHPCue";
inline constexpr char kFixedCue[] = "Buttons/FixedCue";
inline constexpr char kCueLevel[] = "Buttons/CueLevel";

// The console's faders.
inline constexpr char kMicLevel[] = "Buttons/MicLevel";
inline constexpr char kHPLevel[] = "Buttons/HPLevel";
inline constexpr char kMicFaderAsLevel[] = "Options/MicFaderAsLevel";

// Play and record files.
inline constexpr char kPlayFile[] = "Files/Play";
inline constexpr char kRecordName[] = "Files/Record";
inline constexpr char kRecordNr[] = "Files/RecordNr";
inline constexpr char kRecordFormat[] = "Files/RecordFormat";

// A splitter state kept from an older layout, applied once and removed.
inline constexpr char kOldSplitter[] = "Geometry/LWSplitter";

}  // namespace ConsoleSettings
