// The system proxy of the program's web requests. The main window looks the
// proxy list up once at start-up and stores it in `proxies`; every network
// manager of the program is then passed to AddNetWorkProxy. GUI thread.
#pragma once

#include <QList>
#include <QNetworkProxy>

class QNetworkAccessManager;

// Empty until the main window fills it.
extern QList<QNetworkProxy> proxies;

// Gives the manager the first entry of `proxies`; nothing when the list is
// empty, the entry is "no proxy" or the manager is null.
void AddNetWorkProxy(QNetworkAccessManager* manager);
