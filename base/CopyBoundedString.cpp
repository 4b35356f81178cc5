#include "CopyBoundedString.h"

#include <cstring>

void CopyBoundedString(char* destination, const char* source, size_t limit) {
    if (!destination) return;
    if (source && limit > 0) {
        size_t length = strnlen(source, limit);
        if (length < limit) {
            std::memcpy(destination, source, length + 1);
            return;
        }
    }
    if (limit > 0) destination[0] = 0;
}
