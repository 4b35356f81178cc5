// The one QApplication of the settings tests, made on first use and kept
// until the program ends.
#pragma once

#include <QApplication>

QApplication& settingsApp();
