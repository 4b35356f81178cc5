// Portable mode: the program runs from removable media. Set by the shell at
// start-up; while it is set, the key store is never used.
#pragma once

extern bool USBdrive;
