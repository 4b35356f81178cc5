// Colours of texts that rich text draws in a colour of its own: chosen for
// the style in force (isDarkStyle), so that they read on its grounds. GUI
// thread; a text keeps the colour it was made with until it is made again.
#pragma once

#include <QString>

// Links: blue on the light style, a light blue on the dark one.
const char* LinkColour();

// A field caption marked as required: the caption followed by a red
// asterisk, a lighter red on the dark style. Rich text.
QString RequiredCaption(const QString& caption);

// A status that is fine (green) or calls for attention (red), each lighter
// on the dark style.
const char* StatusColour(bool fine);
