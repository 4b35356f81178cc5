// Exact unsigned division by a divisor that stays the same over many
// dividends, as one multiplication by its reciprocal.
#pragma once

#include <cstdint>

namespace mp2enc {

// The reciprocal 2^64 / d rounded up, for 1 < d < 2^32.
inline uint64_t reciprocal(uint32_t d) { return ~uint64_t{0} / d + 1; }

// a / d rounded down, exact while a x d < 2^64 (the rounding error of the
// reciprocal, below a x d / 2^64, then stays under one step of 1 / d).
inline uint64_t divideExact(uint64_t a, uint64_t inverse) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(a) * inverse) >> 64);
}

}  // namespace mp2enc
