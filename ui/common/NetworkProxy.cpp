/*
 * Keeps one shared proxy list and hands its head to network managers.
 */
#include "NetworkProxy.h"

#include <QNetworkAccessManager>

QList<QNetworkProxy> proxies;

void AddNetWorkProxy(QNetworkAccessManager* manager) {
    // The emptiness test must come first, since first() needs a non-empty list.
    if (!manager || proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy) return;
    manager->setProxy(proxies.first());
}
