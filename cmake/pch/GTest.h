// GoogleTest and the standard headers, for the test programs without Qt.
#include "Std.h"
#include <gtest/gtest.h>
