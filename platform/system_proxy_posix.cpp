/*
 * Reads this platform's proxy from the process environment through qgetenv and hands it to
 * ChooseProxy.
 */
#include "platform/system_proxy.h"

#include <QByteArray>

TProxyChoice SystemProxyFor(const QString& scheme, const QString& host) {
    const TProxySettings settings = ProxyFromEnvironment(
        scheme, [](const char* name) { return QString::fromLocal8Bit(qgetenv(name)); });
    return ChooseProxy(settings, host);
}
