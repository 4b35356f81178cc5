/*
 * Defines the one style flag that all includers of its header share.
 */
#include "DarkStyle.h"

bool isDarkStyle = true;
