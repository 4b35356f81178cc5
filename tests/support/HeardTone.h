// A tone heard at the far end of a call, judged by its frequency: the
// strongest frequency near the tone's own and little else in the telephone
// band. What a codec makes of another codec's bytes (G.722 frames played
// as PCMA) is noise across the band, at any level. The tone is judged in
// windows over the last two seconds of what was heard; a gap of a loaded
// machine spoils a window, never all of them, so the cleanest one counts.
// Plain functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexatest {

// A tone at least this loud (full scale 1) is heard.
constexpr double kAudibleLevel = 0.05;

struct HeardTone {
    double hz = 0;
    double level = 0;    // peak amplitude, full scale 1
    double noiseDb = 0;  // everything else in the band, relative to the tone
};

// The windows over the last two seconds of mono samples at rate, ending
// endSkip samples before the end (the fade of a recording's last moment).
std::vector<HeardTone> toneWindowsNearEnd(const std::vector<double>& samples, int rate, size_t endSkip);
// The cleanest of them (the tone with the least else beside it); a zero
// tone when there are too few samples.
HeardTone toneNearEnd(const std::vector<double>& samples, int rate, size_t endSkip);
// The loudest level of any of them (to tell that nothing was heard).
double loudestNearEnd(const std::vector<double>& samples, int rate);

// The tone heard at hz, audibly, and nothing else to speak of.
bool heardAtPitch(const HeardTone& heard, double hz);
// The same as a check whose failure says what was heard instead.
void expectPitch(const HeardTone& heard, double hz, const std::string& who);

// The first channel of interleaved 32-bit samples, full scale 1.
std::vector<double> firstChannel(const std::vector<int32_t>& interleaved, int channels);

}  // namespace vexatest
