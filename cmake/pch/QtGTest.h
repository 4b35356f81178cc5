// GoogleTest and the Qt headers, for the test programs on Qt. QSignalSpy
// only: <QTest> reads the test program's own macros (QT_TESTCASE_BUILDDIR,
// the QT_*_LIB of what it links), which differ between the programs that
// share this header.
#include "Qt.h"
#include <gtest/gtest.h>
#include <QSignalSpy>
