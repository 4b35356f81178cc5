/*
 * Fills both user-agent texts from one format and the program version. The prefix test ignores
 * case and so accepts "VEXAATLAS", which makes both texts equal with this format.
 */
#include "UserAgents.h"

#include <QString>

#include "ProgramVersion.h"

namespace {
const char kWebUserAgentFormat[] = "VEXAATLAS(_%1_)MAC";
const char kSipUserAgentPrefix[] = "Vexa";
}  // namespace

QByteArray WebUserAgent;
QByteArray SipUserAgent;

void MakeUserAgents() {
    QString text = QString::fromLatin1(kWebUserAgentFormat).arg(version);
    WebUserAgent = text.toUtf8();
    if (!text.startsWith(QLatin1String(kSipUserAgentPrefix), Qt::CaseInsensitive))
        text.prepend(QLatin1String(kSipUserAgentPrefix));
    SipUserAgent = text.toUtf8();
}
