/*
 * Picks colour texts by reading the shared style flag anew on each call, so a theme change affects
 * only later calls.
 */
#include "ThemedText.h"

#include "DarkStyle.h"

namespace {

const char kLinkOnLight[] = "#0000ff";
const char kLinkOnDark[] = "#80bfff";
const char kAlertOnLight[] = "#ff0000";
const char kAlertOnDark[] = "#ff7070";
const char kFineOnLight[] = "#007a00";
const char kFineOnDark[] = "#40d040";
const char kRequiredCaption[] =
    "<html><head/><body><p>%1<span style=\" color:%2;\">*</span></p></body></html>";

}  // namespace

// The returned pointer refers to a static array, so it stays valid and must not be freed.
const char* LinkColour() { return isDarkStyle ? kLinkOnDark : kLinkOnLight; }

QString RequiredCaption(const QString& caption) {
    // Both places are filled in one pass, so a "%2" inside the caption stays as it is.
    return QString::fromLatin1(kRequiredCaption)
        .arg(caption, QLatin1String(StatusColour(false)));
}

const char* StatusColour(bool fine) {
    if (fine) return isDarkStyle ? kFineOnDark : kFineOnLight;
    return isDarkStyle ? kAlertOnDark : kAlertOnLight;
}
