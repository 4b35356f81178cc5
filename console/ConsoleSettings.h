// The settings keys the zuze console reads and writes, in one place.
#pragma once

namespace ConsoleSettings {

// Microphone popup.
inline constexpr char kLoCut[] = "Buttons/LoCut";
inline constexpr char kPostHPCue[] = "Buttons/PostHPCue";
inline constexpr char kFixedCue[] = "Buttons/FixedCue";
inline constexpr char kCueLevel[] = "Buttons/CueLevel";

}  // namespace ConsoleSettings
