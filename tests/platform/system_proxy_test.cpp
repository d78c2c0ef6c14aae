/*
 * Tests how a proxy is chosen for a target host: ProxyFromEnvironment or ProxyFromWindowsSettings
 * build a setting, and ChooseProxy applies it to one host, giving a proxy URL or an empty one for
 * a direct connection. IsLoopbackHost decides which hosts never go through a proxy. The
 * environment is handed in as a lookup function, so the table tests never read or change the real
 * one. The last test checks TCurlSession::ProxyFor against the caller's policy, and only it sets a
 * real environment variable.
 */
#include "platform/curl_session.h"
#include "platform/system_proxy.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

// A fake environment: only the variables in the table are set.
std::function<QString(const char*)> Env(const QMap<QString, QString>& vars) {
    // The lambda keeps its own copy of the map; a name not in it returns an empty string, the same
    // as an unset variable.
    return [vars](const char* name) { return vars.value(QString::fromLatin1(name)); };
}

TEST(SystemProxy, LoopbackHostsAreKnown) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "LOCALHOST", "::1", "[::1]",
                             "::ffff:127.0.0.1", "0:0:0:0:0:0:0:1"})
        EXPECT_TRUE(IsLoopbackHost(QString::fromLatin1(host))) << host;
    // Near misses: a different first octet, localhost as a prefix or suffix of a longer name,
    // other addresses, and the empty string.
    for (const char* host : {"128.0.0.1", "store.localhost", "localhost.corp", "10.0.0.1", "::2",
                             "1127.0.0.1", "127.0.0.1.example", ""})
        EXPECT_FALSE(IsLoopbackHost(QString::fromLatin1(host))) << host;
}

// The environment's rules as a table: which variable wins, what no_proxy exempts, and that a
// loopback target is never sent to a proxy whatever the variables say.
TEST(SystemProxy, EnvironmentChoosesProxyPerTarget) {
    struct TCase {
        const char* Name;
        QMap<QString, QString> Vars;
        const char* Host;
        const char* Expected; // "" : direct
    };
    const QString p1 = QStringLiteral("http://p1:3128"), p2 = QStringLiteral("p2:8080");
    // The cases show lower case beating upper case, https_proxy beating all_proxy, and http_proxy
    // ignored for an https target; no_proxy matches a whole host, a domain with or without a
    // leading dot on a label boundary ("example" matches store.example, "ample" does not), ignores
    // a port, and compares without regard to case.
    const TCase cases[] = {
        {"nothing set", {}, "store.example", ""},
        {"lower case", {{"https_proxy", p1}}, "store.example", "http://p1:3128"},
        {"upper case", {{"HTTPS_PROXY", p1}}, "store.example", "http://p1:3128"},
        {"lower before upper", {{"https_proxy", p1}, {"HTTPS_PROXY", p2}}, "a.b", "http://p1:3128"},
        {"bare host gets http", {{"https_proxy", p2}}, "store.example", "http://p2:8080"},
        {"all_proxy", {{"all_proxy", p2}}, "store.example", "http://p2:8080"},
        {"ALL_PROXY", {{"ALL_PROXY", p1}}, "store.example", "http://p1:3128"},
        {"scheme before all", {{"all_proxy", p2}, {"https_proxy", p1}}, "x.y", "http://p1:3128"},
        {"http_proxy is not for https", {{"http_proxy", p1}}, "store.example", ""},
        {"blank value", {{"https_proxy", QStringLiteral("  ")}}, "store.example", ""},
        {"loopback address", {{"https_proxy", p1}}, "127.0.0.1", ""},
        {"localhost", {{"https_proxy", p1}}, "localhost", ""},
        {"ipv6 loopback", {{"https_proxy", p1}}, "[::1]", ""},
        {"no_proxy star", {{"https_proxy", p1}, {"no_proxy", "*"}}, "store.example", ""},
        {"no_proxy host",
         {{"https_proxy", p1}, {"no_proxy", "a.b, store.example"}},
         "store.example",
         ""},
        {"no_proxy domain", {{"https_proxy", p1}, {"no_proxy", ".example"}}, "store.example", ""},
        {"no_proxy bare domain",
         {{"https_proxy", p1}, {"no_proxy", "example"}},
         "store.example",
         ""},
        {"no_proxy not a suffix",
         {{"https_proxy", p1}, {"no_proxy", "ample"}},
         "store.example",
         "http://p1:3128"},
        {"no_proxy port ignored",
         {{"https_proxy", p1}, {"no_proxy", "store.example:443"}},
         "store.example",
         ""},
        {"NO_PROXY", {{"https_proxy", p1}, {"NO_PROXY", "Store.Example"}}, "store.example", ""},
        {"no_proxy other host",
         {{"https_proxy", p1}, {"no_proxy", "other.example"}},
         "store.example",
         "http://p1:3128"},
        {"no_proxy address", {{"https_proxy", p1}, {"no_proxy", "10.0.0.5"}}, "10.0.0.5", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The setting is built for the https scheme, which is why https_proxy and all_proxy apply
        // and http_proxy does not.
        const TProxyChoice choice =
            ChooseProxy(ProxyFromEnvironment(QStringLiteral("https"), Env(c.Vars)),
                        QString::fromLatin1(c.Host));
        EXPECT_EQ(choice.Url, QString::fromLatin1(c.Expected));
        // Direct() is true exactly when the chosen URL is empty.
        EXPECT_EQ(choice.Direct(), QString::fromLatin1(c.Expected).isEmpty());
    }
}

// The user's Internet settings on Windows: one proxy for all, or one per scheme, and the
// bypass list with wildcards and <local>.
TEST(SystemProxy, WindowsSettingsChooseProxyPerTarget) {
    struct TCase {
        const char* Proxy;
        const char* Bypass;
        const char* Host;
        const char* Expected;
    };
    // A plain host:port serves every scheme; scheme=host:port entries may be separated by ";" or a
    // space, and with no https entry the connection is direct. In the bypass list <local> exempts
    // intranet but not store.example, and * matches any leading or trailing part.
    const TCase cases[] = {
        {"", "", "store.example", ""},
        {"proxy:8080", "", "store.example", "http://proxy:8080"},
        {"http=h:80;https=s:8443", "", "store.example", "http://s:8443"},
        {"http=h:80", "", "store.example", ""},
        {"ftp=f:21 https=s:1", "", "store.example", "http://s:1"},
        {"proxy:8080", "<local>", "intranet", ""},
        {"proxy:8080", "<local>", "store.example", "http://proxy:8080"},
        {"proxy:8080", "*.example;10.*", "store.example", ""},
        {"proxy:8080", "*.example;10.*", "10.1.2.3", ""},
        {"proxy:8080", "*.other", "store.example", "http://proxy:8080"},
        {"proxy:8080", "", "127.0.0.1", ""},
        {"proxy:8080", "", "localhost", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Proxy) + " | " + c.Bypass + " | " + c.Host);
        const TProxyChoice choice = ChooseProxy(
            ProxyFromWindowsSettings(QStringLiteral("https"), QString::fromLatin1(c.Proxy),
                                     QString::fromLatin1(c.Bypass)),
            QString::fromLatin1(c.Host));
        EXPECT_EQ(choice.Url, QString::fromLatin1(c.Expected));
    }
}

// A proxy the caller names wins over the system's; protocols that take no system proxy get
// none.
TEST(SystemProxy, PolicyDecidesWhetherTheSystemIsAsked) {
    TCurlPolicy policy;
    policy.ProxyServer = QStringLiteral("127.0.0.1");
    policy.ProxyPort = 1;
    // A proxy the caller names is used even for a loopback target, which a proxy from the
    // environment or the Windows settings never is.
    EXPECT_EQ(TCurlSession::ProxyFor("https://127.0.0.1:443/x", policy),
              QStringLiteral("127.0.0.1"));
    policy.ProxyServer.clear();
    // With SystemProxy off, the all_proxy set next is ignored and the result is empty.
    policy.SystemProxy = false;
    qputenv("all_proxy", "http://127.0.0.1:9");
    EXPECT_EQ(TCurlSession::ProxyFor("smtp://mail.example:25/pc", policy), QString());
    // The variable is removed again so it does not affect later tests in the same process.
    qunsetenv("all_proxy");
}

} // namespace
