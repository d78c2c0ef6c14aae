#pragma once

#include <QString>
#include <functional>

// The proxy the user's system names for one kind of address: the environment variables on
// Linux (https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY, with no_proxy / NO_PROXY), the user's
// Internet settings on Windows (the static proxy and its bypass list). A loopback target
// (127.0.0.0/8, ::1, "localhost") never goes through a proxy: a local server is never
// anything an office proxy could reach.

// Where a request goes: Direct, or through the proxy in Url ("http://host:port", as
// libcurl takes it).
struct TProxyChoice {
    QString Url;    // empty: direct
    QString Source; // where the setting came from, for the log ("https_proxy", ...)
    bool Direct() const { return Url.isEmpty(); }
};

// The system's proxy settings as read, before a target is matched against them.
struct TProxySettings {
    QString Proxy;              // for the scheme asked; empty: none
    QString Source;             // the variable or setting it came from
    QString Bypass;             // the list of hosts that go direct
    bool WindowsBypass = false; // Bypass in the Windows form ("<local>;*.corp"), else no_proxy
};

// True for 127.0.0.0/8, ::1 (with or without brackets) and "localhost".
bool IsLoopbackHost(const QString& host);

// True when `host` matches the no_proxy list: "*", a host name, a domain (".corp" or
// "corp" matches "a.corp" too) or an IP address, separated by commas or blanks; a ":port"
// on an entry is ignored.
bool MatchesNoProxy(const QString& host, const QString& noProxy);

// True when `host` matches a Windows bypass list: entries separated by ';' (or blanks),
// '*' wildcards, "<local>" for every name without a dot.
bool MatchesWindowsBypass(const QString& host, const QString& bypass);

// The settings from environment variables for `scheme` ("https"): the lower-case name first,
// then the upper-case one, then all_proxy / ALL_PROXY. `getenv` answers one variable's value
// (empty when unset), so tests hand in a table.
TProxySettings ProxyFromEnvironment(const QString& scheme,
                                    const std::function<QString(const char*)>& getenv);

// The Windows settings for `scheme` from the user's static proxy string ("host:port", or
// "http=h1:80;https=h2:8080") and its bypass list.
TProxySettings ProxyFromWindowsSettings(const QString& scheme, const QString& proxy,
                                        const QString& bypass);

// The proxy for `host` under `settings`: none for loopback or a bypassed host.
TProxyChoice ChooseProxy(const TProxySettings& settings, const QString& host);

// This system's settings for `scheme` (the process environment, or on Windows the user's
// Internet settings) applied to `host`.
TProxyChoice SystemProxyFor(const QString& scheme, const QString& host);
