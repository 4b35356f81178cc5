#include "PortableMode.h"

bool USBdrive = false;
