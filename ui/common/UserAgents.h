// The user-agent texts of the program: WebUserAgent for every HTTP request
// (phone-book downloads, the update check, archive uploads), SipUserAgent
// for the SIP agent. Empty until MakeUserAgents runs (once, in the main
// window's constructor); read-only afterwards. GUI thread.
#pragma once

#include <QByteArray>

extern QByteArray WebUserAgent;
extern QByteArray SipUserAgent;

// WebUserAgent := "VEXAATLAS(_<version>_)MAC" as UTF-8 (servers recognise
// the program by it); SipUserAgent := the same text, with "Vexa" put in
// front unless it already begins with "Vexa" in any case.
void MakeUserAgents();
