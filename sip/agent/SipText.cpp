#include "SipText.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void SipCopyPart(char* destination, const char* source, size_t count, size_t limit) {
    if (destination == nullptr || limit == 0) return;
    if (source == nullptr || count >= limit) {
        destination[0] = '\0';
        return;
    }
    size_t length = strnlen(source, count);
    memcpy(destination, source, length);
    destination[length] = '\0';
}

bool SipFormat(char* destination, size_t capacity, const char* format, ...) {
    if (destination == nullptr || capacity == 0) return false;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(destination, capacity, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= capacity) {
        destination[0] = '\0';
        return false;
    }
    return true;
}

char* SipDuplicate(const char* text) {
    const size_t length = strlen(text);
    char* copy = new char[length + 1];
    memcpy(copy, text, length + 1);
    return copy;
}
