#include "support/fake_system.h"
#include "support/script_server.h"
#include "web/Dropbox.h"
#include "web/store_fixture.h"

#include <QBuffer>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

// The store client behind an office proxy: the proxy the environment names carries the
// signed requests and the file body through its tunnel, and the store at 127.0.0.1 is
// reached directly whatever the environment says.
class StoreBehindProxy : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "Windows takes the user's Internet settings, not environment variables";
#endif
        ASSERT_TRUE(Server.Ok());
        ProxyPort = Proxy.Start(QStringLiteral(ZENTRIVO_CONNECT_PROXY), {}).toInt();
        ASSERT_GT(ProxyPort, 0);
        for (const char* name :
             {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            Saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qunsetenv(name);
        }
        qputenv("https_proxy", "http://127.0.0.1:" + QByteArray::number(ProxyPort));
    }
    void TearDown() override {
        for (const TSaved& s : Saved)
            if (s.WasSet)
                qputenv(s.Name, s.Value);
            else
                qunsetenv(s.Name);
    }
    // The store's endpoint under a host name: `host` instead of the loopback address.
    TStoreEndpoint Endpoint(const QString& host) const {
        TStoreEndpoint e = StoreEndpointOf(Server.Deploy());
        e.ApiHost = host + QStringLiteral(":%1").arg(Server.ApiPort);
        e.ContentHost = host + QStringLiteral(":%1").arg(Server.ContentPort);
        e.AppKey = QStringLiteral("testkey");
        e.AppSecret = QStringLiteral("testsecret");
        e.Token = QStringLiteral("tok0");
        e.TokenSecret = QStringLiteral("toksecret0");
        return e;
    }
    QStringList Tunnels() {
        QStringList r;
        for (const QJsonValue& v : Proxy.Command({{"cmd", "log"}}).value("log").toArray())
            r << v.toString();
        return r;
    }

    struct TSaved {
        const char* Name;
        QByteArray Value;
        bool WasSet;
    };
    QList<TSaved> Saved;
    StoreServer Server;
    TScriptServer Proxy;
    int ProxyPort = 0;
    FakeSystem System{QStringLiteral("/tmp"), QStringLiteral("PC")};
};

TEST_F(StoreBehindProxy, SignedRequestsAndDownloadsGoThroughTheTunnel) {
    Server.Put("K310_bin/app.kfwf", "firmware through the proxy");
    TDropbox client(Endpoint(QStringLiteral("store.localhost")), System);
    client.SetAppFolderAccess(true);
    EXPECT_EQ(client.GetUID(), QStringLiteral("12345678"));
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    client.DownloadFile(QStringLiteral("/K310_bin/app.kfwf"), &sink);
    EXPECT_EQ(sink.data(), QByteArray("firmware through the proxy"));
    const QStringList tunnels = Tunnels();
    EXPECT_TRUE(tunnels.contains(QStringLiteral("store.localhost:%1").arg(Server.ApiPort)))
        << tunnels.join(' ').toStdString();
    EXPECT_TRUE(tunnels.contains(QStringLiteral("store.localhost:%1").arg(Server.ContentPort)))
        << tunnels.join(' ').toStdString();
    for (const QJsonValue& v : Server.Log()) {
        const QJsonObject e = v.toObject();
        if (!e.value("path").toString().startsWith("/_")) {
            EXPECT_TRUE(e.value("sig_ok").toBool()) << e.value("reason").toString().toStdString();
        }
    }
}

TEST_F(StoreBehindProxy, LoopbackStoreBypassesTheProxy) {
    TDropbox client(Endpoint(QStringLiteral("127.0.0.1")), System);
    client.SetAppFolderAccess(true);
    EXPECT_EQ(client.GetUID(), QStringLiteral("12345678"));
    EXPECT_TRUE(Tunnels().isEmpty());
}

// A proxy named in the environment that does not answer fails the request with a
// connection error; the client never falls back to going direct on its own.
TEST_F(StoreBehindProxy, DeadProxyFailsTheRequest) {
    qputenv("https_proxy", "http://127.0.0.1:1");
    TDropbox client(Endpoint(QStringLiteral("store.localhost")), System);
    EXPECT_THROW(client.GetUID(), EHttpConnectionError);
    EXPECT_TRUE(Server.Log().isEmpty());
}

} // namespace
