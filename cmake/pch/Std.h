// Standard headers that most of the program's sources include; precompiled
// together with the Qt and GoogleTest headers (cmake/Vexa.cmake, VEXA_PCH).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>
