#include "AppOSX.h"

#include <QFileOpenEvent>

AppOSX::AppOSX(int& argc, char** argv) : QApplication(argc, argv) {}

AppOSX::OpenTarget AppOSX::sortOpenText(const QString& text) {
    if (text.startsWith(QLatin1String("vexa"), Qt::CaseInsensitive)) return OpenTarget::StationLink;
    if (text.startsWith(QLatin1String("http"), Qt::CaseInsensitive) &&
        text.contains(QLatin1String("csv"), Qt::CaseInsensitive))
        return OpenTarget::PhonebookAddress;
    if (text.startsWith(QLatin1String("file"), Qt::CaseSensitive)) return OpenTarget::DropFile;
    return OpenTarget::None;
}

bool AppOSX::event(QEvent* e) {
    if (e->type() != QEvent::FileOpen) return QApplication::event(e);
    url = static_cast<QFileOpenEvent*>(e)->url();
    const QString text = url.toString();
    switch (sortOpenText(text)) {
    case OpenTarget::StationLink: emit newURL(text); break;
    case OpenTarget::PhonebookAddress: emit newPhonebookURL(text); break;
    case OpenTarget::DropFile: emit openDropFile(url); break;
    case OpenTarget::None: break;
    }
    return true;
}
