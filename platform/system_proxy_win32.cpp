#include "platform/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

namespace {

// The user's Internet settings as WinHTTP reads them. An automatic configuration script
// is not run: only the static proxy and its bypass list count.
TProxySettings UserSettings(const QString& scheme) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return {};
    const QString proxy = config.lpszProxy ? QString::fromWCharArray(config.lpszProxy) : QString();
    const QString bypass =
        config.lpszProxyBypass ? QString::fromWCharArray(config.lpszProxyBypass) : QString();
    if (config.lpszProxy)
        GlobalFree(config.lpszProxy);
    if (config.lpszProxyBypass)
        GlobalFree(config.lpszProxyBypass);
    if (config.lpszAutoConfigUrl)
        GlobalFree(config.lpszAutoConfigUrl);
    return ProxyFromWindowsSettings(scheme, proxy, bypass);
}

} // namespace

TProxyChoice SystemProxyFor(const QString& scheme, const QString& host) {
    return ChooseProxy(UserSettings(scheme), host);
}
