/*
 * Checks how TCurlSession applies a TCurlPolicy against the loopback StoreServer and a scripted
 * proxy, and how each failure is classed and worded. Https builds the base policy that trusts the
 * fixture's CA, Url points at the server's API host, and Get calls Begin, then sets OnBody to
 * collect chunks into Body, then calls Perform, the order every request here keeps. Set changes
 * how the server answers, and that change lasts for later requests. TEnvironment lets the proxy
 * test change environment variables and puts them back when it ends.
 */
#include "platform/curl_session.h"
#include "support/host_paths.h"
#include "web/store_fixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QMap>
#include <gtest/gtest.h>

namespace {

// The transport's policy against the loopback store: what it refuses, what it stops, and how
// each failure reads. Each protocol above it relies on these, so they are checked here once.
class CurlSessionPolicy : public ::testing::Test {
protected:
    // Stops each test before any request if the fixture's server did not come up.
    void SetUp() override { ASSERT_TRUE(Server.Ok()); }
    // Adds the "set" command to the given fields and asserts the server accepted it.
    void Set(const QJsonObject& o) {
        QJsonObject c = o;
        c["cmd"] = "set";
        ASSERT_TRUE(Server.Command(c).value("ok").toBool());
    }
    // Base policy: https only, for requests and redirects alike, at most two redirects, and the
    // fixture's CA file as trust, so its certificate verifies.
    TCurlPolicy Https() const {
        TCurlPolicy p;
        p.Protocols = "https";
        p.RedirectProtocols = "https";
        p.MaxRedirects = 2;
        p.CaFile = Server.CaFile();
        p.ConnectTimeoutMs = 5000;
        p.StallSeconds = 30;
        return p;
    }
    QByteArray Url(const char* path) const {
        return ("https://" + Server.ApiHost() + QLatin1String(path)).toUtf8();
    }
    // Runs one GET and keeps its body.
    TCurlResult Get(const QByteArray& url, const TCurlPolicy& policy) {
        Body.clear();
        Session.Begin(url, policy);
        // Returning true takes the chunk; the table test below returns false to refuse it.
        Session.OnBody = [this](const char* d, qint64 n) {
            Body.append(d, qsizetype(n));
            return true;
        };
        return Session.Perform();
    }

    StoreServer Server;
    TCurlSession Session;
    QByteArray Body;
    bool Refuse = false; // the body's receiver refuses what comes
};

TEST_F(CurlSessionPolicy, VerifiedHttpsArrivesThroughRedirects) {
    // Two redirects equal MaxRedirects of 2, the most the policy still follows.
    const TCurlResult r = Get(Url("/_redirect/2"), Https());
    EXPECT_TRUE(r.Ok()) << r.Detail.toStdString();
    EXPECT_EQ(r.ResponseCode, 200);
    EXPECT_EQ(r.Redirects, 2);
    EXPECT_EQ(Body, QByteArray("arrived"));
    EXPECT_TRUE(r.Outcome(QStringLiteral("store")).Ok);
}

// Each refusal of the policy, with the failure it is told as and the words of its sentence.
TEST_F(CurlSessionPolicy, RefusesAndStopsWhatThePolicyForbids) {
    struct TCase {
        const char* Name;
        std::function<void(TCurlPolicy&, QByteArray&)> Arrange;
        TCurlFailure Expected;
        const char* Words;
    };
    // Each case starts from /_redirect/0 and the Https policy; Arrange then changes the policy,
    // the URL or the server. For example, the first case turns the path into /_redirect/3, one hop
    // over MaxRedirects 2.
    const TCase cases[] = {
        {"too many redirects", [](TCurlPolicy&, QByteArray& u) { u.replace("/0", "/3"); },
         TCurlFailure::TooManyRedirects, "redirected too many times"},
        {"redirect to plain http",
         [this](TCurlPolicy&, QByteArray&) {
             // The server now redirects to plain http, which RedirectProtocols "https" refuses.
             Set({{"redirect_http", true}});
         },
         TCurlFailure::RedirectRefused, "not secure"},
        {"https only",
         [this](TCurlPolicy&, QByteArray& u) {
             // A plain http URL against Protocols "https"; it counts only as a general failure.
             u = "http://127.0.0.1:" + QByteArray::number(Server.PlainPort) + "/x";
         },
         TCurlFailure::Other, "failed"},
        {"size cap", [this](TCurlPolicy&, QByteArray&) { Session.BodyCap = 3; },
         TCurlFailure::TooLarge, "more than was expected"},
        {"refused body", [this](TCurlPolicy&, QByteArray&) { Refuse = true; },
         TCurlFailure::BodyRefused, "could not be kept"},
        {"cancel", [this](TCurlPolicy&, QByteArray&) { Session.Cancelled = [] { return true; }; },
         TCurlFailure::Cancelled, "cancelled"},
        {"nothing listens",
         [](TCurlPolicy&, QByteArray& u) { u = "https://127.0.0.1:1/_redirect/0"; },
         TCurlFailure::NotReachable, "not reachable"},
        {"stalled before the answer",
         [this](TCurlPolicy& p, QByteArray&) {
             // A one-second stall limit against an answer the server holds back for longer.
             p.StallSeconds = 1;
             Set({{"delay", 4}});
         },
         TCurlFailure::Stalled, "stopped answering"},
        {"deadline as it runs",
         [this](TCurlPolicy& p, QByteArray&) {
             // The trickle must outlast 1500 ms for this case to end in Deadline.
             p.DeadlineMs = 1500;
             Set({{"trickle", 3.0}});
         },
         TCurlFailure::Deadline, "did not complete in time"},
        {"deadline of libcurl",
         [this](TCurlPolicy& p, QByteArray&) {
             // Same trickle as before, but the limit goes through HardDeadlineMs; it must read the
             // same as the session's own deadline.
             p.HardDeadlineMs = 1500;
             Set({{"trickle", 3.0}});
         },
         TCurlFailure::Deadline, "did not complete in time"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Undoes what earlier cases set on the server, since Set persists across requests.
        Set({{"redirect_http", false}, {"trickle", 0}});
        // Undoes the cap, the cancel check and the refusal that single cases put on the session
        // and the fixture.
        Session.BodyCap = -1;
        Session.Cancelled = nullptr;
        Refuse = false;
        TCurlPolicy policy = Https();
        QByteArray url = Url("/_redirect/0");
        c.Arrange(policy, url);
        Body.clear();
        Session.Begin(url, policy);
        Session.OnBody = [this](const char* d, qint64 n) {
            if (Refuse)
                return false;
            Body.append(d, qsizetype(n));
            return true;
        };
        QElapsedTimer clock;
        clock.start();
        const TCurlResult r = Session.Perform();
        EXPECT_EQ(int(r.Failure), int(c.Expected)) << r.Detail.toStdString();
        // Every stop must come well inside ten seconds, far below the base policy's 30-second
        // stall limit.
        EXPECT_LT(clock.elapsed(), 10000);
        // A stopped or refused transfer must not still hold the whole body.
        EXPECT_NE(Body, QByteArray("arrived")) << "the refused body was taken whole";
        const TOutcome o = r.Outcome(QStringLiteral("the store"));
        EXPECT_FALSE(o.Ok);
        EXPECT_TRUE(o.UserText.contains(QLatin1String(c.Words))) << o.UserText.toStdString();
        // The log text must carry the libcurl code as "curl N".
        EXPECT_TRUE(o.LogDetail.contains(QStringLiteral("curl %1").arg(int(r.Code))));
        // Each following case starts on a new connection, not one left over from this failure.
        Session.FreshConnection();
    }
    // The plain listener was never reached by a followed redirect.
    for (const QJsonValue& v : Server.Log())
        EXPECT_NE(v.toObject().value("listener").toString(), QStringLiteral("plain"));
}

TEST_F(CurlSessionPolicy, UntrustedCertificateIsRefused) {
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine's Schannel accepts a certificate the system store does not hold";
    TCurlPolicy policy = Https();
    policy.CaFile.clear(); // the system's store does not know the test CA
    const TCurlResult r = Get(Url("/_redirect/0"), policy);
    // With no CA file, verification fails, so no body arrives.
    EXPECT_EQ(int(r.Failure), int(TCurlFailure::Certificate)) << r.Detail.toStdString();
    EXPECT_TRUE(Body.isEmpty());
    EXPECT_TRUE(r.Outcome(QStringLiteral("x")).UserText.contains(QLatin1String("certificate")));
}

// Sets environment variables for one test and puts the old values back.
class TEnvironment {
public:
    // Only the first Set of a name records its old value, so later Sets cannot overwrite what gets
    // restored; an unset variable is recorded as a null array.
    void Set(const char* name, const QByteArray& value) {
        if (!FOld.contains(name))
            FOld.insert(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        qputenv(name, value);
    }
    // A null recorded value means the variable was unset, so it is removed again; any other value
    // is put back.
    ~TEnvironment() {
        for (auto it = FOld.cbegin(); it != FOld.cend(); ++it)
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
    }

private:
    QMap<QByteArray, QByteArray> FOld;
};

// The proxy the environment names carries HTTPS through a CONNECT tunnel; a loopback
// target and a host on the no-proxy list go direct.
TEST_F(CurlSessionPolicy, SystemProxyFromTheEnvironment) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes the user's Internet settings, not environment variables";
#endif
    TScriptServer proxy;
    // The script answers with its port as text; toInt gives 0 if it is not a number, which the
    // assertion below catches.
    const int proxyPort = proxy.Start(QStringLiteral(ZENTRIVO_CONNECT_PROXY), {}).toInt();
    ASSERT_GT(proxyPort, 0);
    TEnvironment env;
    env.Set("https_proxy", "http://127.0.0.1:" + QByteArray::number(proxyPort));
    // The other proxy variables are emptied so that only https_proxy names a proxy.
    for (const char* name : {"HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        env.Set(name, QByteArray());
    // Reads the proxy's log of the targets it opened tunnels to.
    auto tunnels = [&proxy] { return proxy.Command({{"cmd", "log"}}).value("log").toArray(); };
    TCurlPolicy policy = Https();
    policy.SystemProxy = true;
    // A name only the proxy can place (libcurl would take *.localhost as loopback itself,
    // without asking a name server, had it gone direct).
    const QByteArray named =
        "https://store.localhost:" + QByteArray::number(Server.ApiPort) + "/_redirect/1";

    // Through the proxy, r.Proxy names it and the first tunnel goes to store.localhost with the
    // API port.
    TCurlResult r = Get(named, policy);
    ASSERT_TRUE(r.Ok()) << r.Detail.toStdString();
    EXPECT_EQ(Body, QByteArray("arrived"));
    EXPECT_EQ(r.Proxy, QStringLiteral("http://127.0.0.1:%1").arg(proxyPort));
    ASSERT_GE(tunnels().size(), 1);
    EXPECT_EQ(tunnels()[0].toString(), QStringLiteral("store.localhost:%1").arg(Server.ApiPort));

    // Empties the tunnel log so the direct requests that follow can be checked.
    proxy.Command({{"cmd", "clear"}});
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        const QByteArray url = "https://" + QByteArray(host) + ':' +
                               QByteArray::number(Server.ApiPort) + "/_redirect/0";
        r = Get(url, policy);
        EXPECT_TRUE(r.Ok()) << r.Detail.toStdString();
        EXPECT_TRUE(r.Proxy.isEmpty());
    }
    // The ".localhost" entry matches store.localhost, so the request goes direct and the emptied
    // log stays empty.
    env.Set("no_proxy", "other.example, .localhost");
    r = Get(named, policy);
    EXPECT_TRUE(r.Ok()) << r.Detail.toStdString();
    EXPECT_TRUE(r.Proxy.isEmpty());
    EXPECT_TRUE(tunnels().isEmpty()) << "a bypassed target went through the proxy";

    // A proxy that is not there fails the request; it is never skipped silently.
    env.Set("no_proxy", QByteArray());
    // Nothing listens on port 1, so the proxy cannot be reached.
    env.Set("https_proxy", "http://127.0.0.1:1");
    r = Get(named, policy);
    EXPECT_EQ(int(r.Failure), int(TCurlFailure::NotReachable)) << r.Detail.toStdString();
    EXPECT_TRUE(r.Outcome(QStringLiteral("the store")).LogDetail.contains(QLatin1String("proxy")));
}

} // namespace
