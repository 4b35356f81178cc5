// Bounded text helpers of the SIP agent: a text either fits its field whole
// or the field is left empty, never cut.
#pragma once

#include <cstddef>

#include "CopyBoundedString.h"

// Copies at most count characters of source when they fit below limit,
// else empties destination.
void SipCopyPart(char* destination, const char* source, size_t count, size_t limit);

// printf into destination; false and an empty destination when the result
// does not fit.
bool SipFormat(char* destination, size_t capacity, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// A copy of text in new memory (delete[] it); text must not be null.
char* SipDuplicate(const char* text);

// True for a null or empty text.
inline bool SipTextEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }
