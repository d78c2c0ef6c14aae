// The client against the loopback store server, which checks every signature itself.
#include "support/fake_system.h"
#include "web/Dropbox.h"
#include "web/store_fixture.h"

#include <QBuffer>
#include <QElapsedTimer>

namespace {

// A stream of zeros of a chosen size, so that large uploads need no memory.
class ZeroDevice : public QIODevice {
public:
    // The device opens itself read-only at once, so callers can read without opening it first.
    explicit ZeroDevice(qint64 size) : FSize(size) { open(QIODevice::ReadOnly); }
    qint64 size() const override { return FSize; }
    // Not sequential, so size() reports the full length. The upload limit test checks that length
    // on a stream it never holds in memory.
    bool isSequential() const override { return false; }

protected:
    // Hands out zeros up to the end. With a size of 10 and pos at 8, a read of 4 returns 2. At the
    // end n is 0, which QIODevice takes as the end of the data, and nothing is written into data.
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = qMin(max, FSize - pos());
        memset(data, 0, size_t(qMax<qint64>(n, 0)));
        return n;
    }
    // Writes always fail with -1, since the device only serves reads.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 FSize;
};

// Each test gets a fresh loopback store server, its deployment, a fake system that records the
// URLs opened, and a client with app-folder access built from the endpoint. AllSigned then checks
// the server's log after the test has run.
class DropboxClient : public ::testing::Test {
protected:
    void SetUp() override {
        // If the server did not start, the test stops here before any client is made.
        ASSERT_TRUE(Server.Ok());
        Deploy = Server.Deploy();
        Remake(Endpoint());
    }
    // The loopback store with the keys and the token pair it accepts.
    TStoreEndpoint Endpoint() const {
        TStoreEndpoint e = StoreEndpointOf(Deploy);
        e.AppKey = QStringLiteral("testkey");
        e.AppSecret = QStringLiteral("testsecret");
        e.Token = QStringLiteral("tok0");
        e.TokenSecret = QStringLiteral("toksecret0");
        return e;
    }
    void Remake(const TStoreEndpoint& e) {
        Client = std::make_unique<TDropbox>(e, System);
        // App-folder access puts paths under the sandbox root, as the /1/metadata/sandbox/
        // requests in the tests show.
        Client->SetAppFolderAccess(true);
    }
    // The same store without a token: the first signed request authorises.
    TStoreEndpoint WithoutToken() const {
        TStoreEndpoint e = Endpoint();
        e.Token.clear();
        return e;
    }
    // Sends a set command to the server's control channel to change how later answers behave:
    // refusals, delays, bodies, dropped connections. The ok field confirms the server took it.
    void Set(const QJsonObject& o) {
        QJsonObject c = o;
        c["cmd"] = "set";
        ASSERT_TRUE(Server.Command(c).value("ok").toBool());
    }
    // Every logged request outside the server's own routes must have a valid signature. No request
    // may be logged with its authorization field set, because the signature travels in the query,
    // as the query checks in the tests show.
    void AllSigned() {
        for (const QJsonValue& v : Server.Log()) {
            const QJsonObject e = v.toObject();
            // Paths under /_ are the server's own routes, such as /_redirect, which bare
            // THttpClient requests use without signing.
            if (!e.value("path").toString().startsWith("/_")) {
                EXPECT_TRUE(e.value("sig_ok").toBool())
                    << e.value("path").toString().toStdString() << " "
                    << e.value("reason").toString().toStdString();
            }
            EXPECT_FALSE(e.value("authorization").toBool());
        }
    }
    StoreServer Server;
    TDeployment Deploy;
    FakeSystem System{QStringLiteral("/tmp"), QStringLiteral("PC")};
    std::unique_ptr<TDropbox> Client;
};

// The first getter fetches /1/account/info and the later ones, quota included, come from the
// cache, so the server sees one request. The listing that follows must carry the session cookie
// the account answer set. The first request is sent as a URL-encoded form.
TEST_F(DropboxClient, AccountInfoIsCachedAndCookiesAreSentBack) {
    EXPECT_EQ(Client->GetUserDisplayName(), QStringLiteral("Dravelle"));
    EXPECT_EQ(Client->GetUID(), QStringLiteral("12345678"));
    EXPECT_EQ(Client->GetEMail(), QStringLiteral("office@zentrivo.example"));
    EXPECT_EQ(Client->GetCountry(), QStringLiteral("NL"));
    EXPECT_EQ(Client->GetQuota(), 2147483648u);
    EXPECT_EQ(Client->GetUsedQuotaShared(), 1024u);
    EXPECT_EQ(Server.Requests("/1/account/info").size(), 1);
    TDFileInfo* f = nullptr;
    Client->FindFirst(f, QString());
    const auto all = Server.Log();
    EXPECT_TRUE(all.last().toObject().value("cookie").toString().contains("store_session=s1"));
    EXPECT_EQ(all.first().toObject().value("content_type").toString(),
              QStringLiteral("application/x-www-form-urlencoded"));
    AllSigned();
}

// An account answer that is not JSON leaves the getters empty and zero, and never marks the cache
// valid. So the second getter asks again and the server sees two requests.
TEST_F(DropboxClient, ABodyThatIsNotJsonFillsNothing) {
    Set({{"account_body", "<html>maintenance</html>"}});
    EXPECT_EQ(Client->GetUserDisplayName(), QString());
    EXPECT_EQ(Client->GetQuota(), 0u);
    EXPECT_EQ(Server.Requests("/1/account/info").size(), 2); // cache never became valid
}

// A folder with a blank and non-ASCII letters in its name is listed, and its full path comes back
// decoded. The request path is percent-encoded (%20). The query begins with file_limit=25000,
// ahead of oauth_consumer_key, because the signed parameters are sorted by name.
TEST_F(DropboxClient, PathsAreEncodedAndSignedAsTheServerReadsThem) {
    Server.Mkdir(QStringLiteral("my docs/\u00e4 \u00fc"));
    TDFileInfo* f = nullptr;
    EXPECT_EQ(Client->FindFirst(f, QStringLiteral("my docs")), 0);
    EXPECT_EQ(f->Path(), QStringLiteral("/my docs/\u00e4 \u00fc"));
    ASSERT_NE(Client->CreateFolder(QStringLiteral("/new dir/sub")), nullptr);
    EXPECT_TRUE(QDir(Server.Root() + "/new dir/sub").exists());
    const auto meta = Server.Requests("/1/metadata/");
    ASSERT_EQ(meta.size(), 1);
    EXPECT_EQ(meta[0].value("path").toString(), QStringLiteral("/1/metadata/sandbox/my%20docs"));
    EXPECT_TRUE(
        meta[0].value("query").toString().startsWith("file_limit=25000&oauth_consumer_key="));
    // Inside a query value even the slashes are encoded: /new dir/sub becomes %2Fnew%20dir%2Fsub.
    // It sorts between oauth_version and root, with oauth_signature appended last.
    const auto create = Server.Requests("/1/fileops/create_folder");
    ASSERT_EQ(create.size(), 1);
    EXPECT_TRUE(create[0].value("query").toString().contains(
        "&oauth_version=1.0&path=%2Fnew%20dir%2Fsub&root=sandbox&oauth_signature="));
    AllSigned();
}

// Folders come first, and each group is sorted regardless of case: A, b, empty, then a.txt and
// B.txt. FindNext returns nonzero at the end and leaves f on the last entry. Each listed folder is
// cached once. The empty folder's listing is cached even though FindFirst gives -1 and null, while
// a file path adds no entry.
TEST_F(DropboxClient, ListingOrderCacheAndFindNext) {
    for (const char* d : {"b", "A"})
        Server.Mkdir(QString::fromLatin1(d));
    Server.Put("a.txt", "1");
    Server.Put("B.txt", "2");
    Server.Mkdir("empty");
    TDFileInfo* f = nullptr;
    ASSERT_EQ(Client->FindFirst(f, QString()), 0);
    QStringList names;
    TDFileInfo* last = nullptr;
    do {
        names << ExtractUrlFileName(f->Path());
        last = f;
    } while (Client->FindNext(f) == 0);
    EXPECT_EQ(names, (QStringList{"A", "b", "empty", "a.txt", "B.txt"}));
    EXPECT_EQ(f, last); // stays on the last entry
    EXPECT_EQ(Client->FindCacheCount(), 1);

    TDFileInfo* e = nullptr;
    EXPECT_EQ(Client->FindFirst(e, QStringLiteral("empty")), -1);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(Client->FindCacheCount(), 2); // the empty listing stays
    EXPECT_EQ(Client->FindFirst(e, QStringLiteral("/a.txt")), -1);
    EXPECT_EQ(Client->FindCacheCount(), 2); // a file adds none

    // FindNext on a null entry throws, rather than returning a code.
    TDFileInfo* none = nullptr;
    try {
        Client->FindNext(none);
        FAIL() << "no error";
    } catch (const EDropbox& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Such FileInfo does not exist"));
    }

    // Closing f drops the listing it came from and nulls f. ClearFindCache then drops the one that
    // is left.
    Client->FindClose(f);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(Client->FindCacheCount(), 1);
    Client->ClearFindCache();
    EXPECT_EQ(Client->FindCacheCount(), 0);
    AllSigned();
}

// One 401 starts the browser flow. First comes a request token, asked for without an oauth_token.
// Then the authorize page is opened with rt1, and the continue handler is called with ok false and
// sets it true. Finally the access token pair at2 and as2 replaces the old one and the first
// request is repeated: four requests, in that order.
TEST_F(DropboxClient, FirstRefusalAuthorizesInTheBrowserAndRetries) {
    Set({{"fail401", 1}});
    bool asked = false;
    Client->OnAuthorizationContinueQuery = [&](TDropbox&, bool& ok) {
        EXPECT_FALSE(ok);
        asked = true;
        ok = true;
    };
    EXPECT_EQ(Client->GetUserDisplayName(), QStringLiteral("Dravelle"));
    EXPECT_TRUE(asked);
    EXPECT_EQ(System.OpenedUrls,
              QStringList{"https://web.store.test/1/oauth/authorize?oauth_token=rt1"});
    EXPECT_EQ(Client->Token(), QStringLiteral("at2"));
    EXPECT_EQ(Client->TokenSecret(), QStringLiteral("as2"));
    QStringList paths;
    for (const QJsonValue& v : Server.Log())
        paths << v.toObject().value("path").toString();
    EXPECT_EQ(paths, (QStringList{"/1/account/info", "/1/oauth/request_token",
                                  "/1/oauth/access_token", "/1/account/info"}));
    EXPECT_FALSE(Server.Requests("/1/oauth/request_token")[0].value("query").toString().contains(
        "oauth_token="));
}

// The client shows nothing: with no one to ask, the user has not allowed access.
TEST_F(DropboxClient, WithoutAContinueHandlerTheAuthorizationIsCancelled) {
    // With the token cleared, the first call fetches a request token and finds no continue
    // handler. It throws before asking for an access token, so the token stays empty.
    Remake(WithoutToken());
    try {
        Client->GetUID();
        FAIL() << "no error";
    } catch (const EDropbox& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Authorization cancelled by user"));
    }
    EXPECT_TRUE(Client->Token().isEmpty());
    EXPECT_EQ(Server.Requests("/1/oauth/request_token").size(), 1);
    EXPECT_TRUE(Server.Requests("/1/oauth/access_token").isEmpty());
}

// After one authorization the repeated request is refused again. The client then gives up with the
// 401 as an HTTP error instead of authorising a second time, but keeps the new token.
TEST_F(DropboxClient, TwoRefusalsEndWithTheHttpErrorAndKeepTheNewToken) {
    Set({{"always401", true}});
    Client->OnAuthorizationContinueQuery = [](TDropbox&, bool& ok) { ok = true; };
    try {
        Client->GetUID();
        FAIL() << "no error";
    } catch (const EHttpProtocolError& e) {
        EXPECT_EQ(e.StatusCode(), 401);
    }
    EXPECT_EQ(Client->Token(), QStringLiteral("at2"));
    EXPECT_EQ(Server.Requests("/1/oauth/request_token").size(), 1);
}

// With a stored token but no app key, the one account request fails. The client asks for a key
// rather than authorising, so no /1/oauth/ request is sent.
TEST_F(DropboxClient, EmptyKeyWithStoredTokenAsksForKeyAfterRefusal) {
    TStoreEndpoint noKey = Endpoint();
    noKey.AppKey.clear();
    Remake(noKey);
    try {
        Client->GetUID();
        FAIL() << "no error";
    } catch (const EDropbox& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Provide app key and secret key"));
    }
    EXPECT_EQ(Server.Requests("/1/account/info").size(), 1);
    EXPECT_TRUE(Server.Requests("/1/oauth/").isEmpty());
}

// Progress starts at 0 of the total and ends at the total, with at least one event in between, for
// the download and for the upload alike. Setting cancel in the handler aborts the download with a
// connection error. Once the handler is removed, the client works again.
TEST_F(DropboxClient, ProgressEventsAndCancel) {
    const QByteArray body(100000, 'x');
    Server.Put("big.bin", body);
    QList<QPair<qint64, qint64>> events;
    Client->OnDownloadProgress = [&](TDropbox&, qint64 pos, qint64 total, bool&) {
        events << qMakePair(pos, total);
    };
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    Client->DownloadFile(QStringLiteral("/big.bin"), &out);
    EXPECT_EQ(out.data(), body);
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.first(), qMakePair(qint64(0), qint64(100000)));
    EXPECT_EQ(events.last(), qMakePair(qint64(100000), qint64(100000)));

    QList<QPair<qint64, qint64>> up;
    Client->OnUploadProgress = [&](TDropbox&, qint64 pos, qint64 total, bool&) {
        up << qMakePair(pos, total);
    };
    QBuffer in;
    in.setData(body);
    in.open(QIODevice::ReadOnly);
    ASSERT_NE(Client->Upload(&in, QStringLiteral("/up.bin")), nullptr);
    EXPECT_EQ(up.first(), qMakePair(qint64(0), qint64(100000)));
    EXPECT_EQ(up.last(), qMakePair(qint64(100000), qint64(100000)));

    Client->OnDownloadProgress = [&](TDropbox&, qint64, qint64, bool& cancel) { cancel = true; };
    EXPECT_THROW(Client->DownloadFile(QStringLiteral("/big.bin"), &out), EHttpConnectionError);
    Client->OnDownloadProgress = nullptr;
    EXPECT_EQ(Client->GetUserDisplayName(), QStringLiteral("Dravelle")); // works again
}

// Setting a name opens a traffic log. Setting the same name again does nothing, so after the file
// is deleted no new one appears. A name of blanks writes no file. Setting the real name once more
// starts a fresh log that holds the request line and the JSON answer.
TEST_F(DropboxClient, TrafficLogFollowsItsNameRule) {
    const QString log = Server.Dir.path() + QStringLiteral("/traffic.log");
    Client->SetLogFileName(log);
    Client->GetUID();
    EXPECT_GT(QFileInfo(log).size(), 0);
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps a file the client holds open: it cannot be removed to see";
#endif
    QFile::remove(log);
    Client->SetLogFileName(log); // same name: nothing happens, the open log stays
    // The cache is cleared so that FindFirst really sends a request, one the log could record.
    Client->ClearFindCache();
    TDFileInfo* f = nullptr;
    Client->FindFirst(f, QString());
    EXPECT_FALSE(QFile::exists(log));
    Client->SetLogFileName(QStringLiteral("  "));
    Client->FindFirst(f, QString());
    EXPECT_FALSE(QFile::exists(log));
    Client->SetLogFileName(log);
    Client->FindFirst(f, QString());
    QFile r(log);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    const QByteArray text = r.readAll();
    EXPECT_TRUE(text.contains("GET /1/metadata/sandbox/?file_limit=25000"))
        << text.left(300).data();
    EXPECT_TRUE(text.contains("\"contents\""));
}

// Rename and move change the entry's path in place, while copy returns a new entry at the target.
// Account reads go 1, 1, 2, 3, 4: rename keeps the account cache, but move, copy and delete each
// empty it. Rename sends a full to_path with a leading %2F, while move and copy send the target
// without one.
TEST_F(DropboxClient, RenameMoveCopyDeleteTargetsAndAccountCache) {
    Server.Put("x/old.bin", "old");
    Server.Put("x/f.bin", "f");
    Server.Mkdir("y");
    Server.Mkdir("z");
    TDFileInfo* f = nullptr;
    // f.bin is listed before old.bin, in name order.
    ASSERT_EQ(Client->FindFirst(f, QStringLiteral("x")), 0);
    TDFileInfo* fbin = f;
    ASSERT_EQ(Client->FindNext(f), 0);
    TDFileInfo* old = f;
    ASSERT_EQ(old->Path(), QStringLiteral("/x/old.bin"));

    auto accountReads = [&] { return Server.Requests("/1/account/info").size(); };
    Client->GetUID();
    Client->Rename(old, QStringLiteral("new.bin"));
    EXPECT_EQ(old->Path(), QStringLiteral("/x/new.bin"));
    EXPECT_TRUE(QFile::exists(Server.Root() + "/x/new.bin"));
    Client->GetUID();
    EXPECT_EQ(accountReads(), 1); // rename keeps the cache

    Client->Move(fbin, QStringLiteral("y"));
    EXPECT_EQ(fbin->Path(), QStringLiteral("/y/f.bin"));
    Client->GetUID();
    EXPECT_EQ(accountReads(), 2);

    // A target that ends in / keeps the source's name: "z/" gives /z/new.bin.
    TDFileInfo* copy = Client->Copy(old, QStringLiteral("z/"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Path(), QStringLiteral("/z/new.bin"));
    Client->GetUID();
    EXPECT_EQ(accountReads(), 3);

    Client->Delete(copy);
    EXPECT_TRUE(copy->IsDeleted());
    EXPECT_FALSE(QFile::exists(Server.Root() + "/z/new.bin"));
    Client->GetUID();
    EXPECT_EQ(accountReads(), 4);

    const auto moves = Server.Requests("/1/fileops/move");
    ASSERT_EQ(moves.size(), 2);
    EXPECT_TRUE(moves[0].value("query").toString().startsWith("from_path=%2Fx%2Fold.bin&oauth_"));
    EXPECT_TRUE(moves[0].value("query").toString().contains(
        "&oauth_version=1.0&root=sandbox&to_path=%2Fx%2Fnew.bin&oauth_signature="));
    EXPECT_TRUE(moves[1].value("query").toString().contains("&to_path=y%2Ff.bin&"));
    EXPECT_TRUE(Server.Requests("/1/fileops/copy")[0].value("query").toString().contains(
        "&to_path=z%2Fnew.bin&"));
    AllSigned();
}

// A device of 157286400 bytes, over the 150MB limit, is refused by its size before anything is
// sent. This holds even for a client with no token, which would otherwise have to authorise first:
// the server log stays empty and no browser opens. One byte less is uploaded in full through the
// content listener as an octet stream.
TEST_F(DropboxClient, UploadLimitIsCheckedBeforeAnythingIsSent) {
    TDropbox noToken(WithoutToken(), System); // an authorisation would be needed
    noToken.SetAppFolderAccess(true);
    ZeroDevice tooBig(157286400);
    try {
        noToken.Upload(&tooBig, QStringLiteral("/big.bin"));
        FAIL() << "no error";
    } catch (const EDropbox& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Dropbox API does not allow to upload files larger than 150MB"));
    }
    EXPECT_TRUE(Server.Log().isEmpty());
    EXPECT_TRUE(System.OpenedUrls.isEmpty());

    Client->GetUID();
    ZeroDevice justFits(157286399);
    TDFileInfo* up = Client->Upload(&justFits, QStringLiteral("/big.bin"));
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->Bytes(), 157286399u);
    EXPECT_EQ(QFileInfo(Server.Root() + "/big.bin").size(), 157286399);
    const auto put = Server.Requests("/1/files_put");
    ASSERT_EQ(put.size(), 1);
    EXPECT_EQ(put[0].value("listener").toString(), QStringLiteral("content"));
    EXPECT_EQ(put[0].value("content_type").toString(), QStringLiteral("application/octet-stream"));
    // The next account read uses the URL-encoded form type again, so the octet-stream type applies
    // only to the upload.
    Client->GetUID(); // upload emptied the cache; the form type is back
    EXPECT_EQ(Server.Log().last().toObject().value("content_type").toString(),
              QStringLiteral("application/x-www-form-urlencoded"));
    AllSigned();
}

// The download replaces what the sink already held, so "stale" is gone, and it comes through the
// content listener. When the server drops the connection after 1000 bytes, the call throws but
// those bytes stay in the sink. A missing file gives a protocol error instead.
TEST_F(DropboxClient, DownloadStreamsAndKeepsWhatArrivedOnABrokenConnection) {
    QByteArray body;
    for (int i = 0; i < 5000; ++i)
        body += QByteArray::number(i) + ',';
    Server.Put("docs/fw.bin", body);
    TDFileInfo* f = nullptr;
    ASSERT_EQ(Client->FindFirst(f, QStringLiteral("docs")), 0);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    out.write("stale");
    Client->Download(f, &out);
    EXPECT_EQ(out.data(), body);
    EXPECT_EQ(Server.Requests("/1/files/sandbox/docs/fw.bin")[0].value("listener").toString(),
              QStringLiteral("content"));

    Set({{"drop_after", 1000}});
    EXPECT_THROW(Client->Download(f, &out), EHttpConnectionError);
    EXPECT_EQ(out.data(), body.left(1000));
    EXPECT_THROW(Client->DownloadFile(QStringLiteral("/docs/none.bin"), &out), EHttpProtocolError);
}

// Delta paging follows each cursor. Page 1 gives c+1/= and page 2 gives c2. The request for c2
// then returns the same page again, which ends the paging even though has_more is still true. That
// makes three requests and three entries, not four. The null metadata becomes a deleted item with
// no revision. The cursor is percent-encoded in the query, and the first request carries none.
TEST_F(DropboxClient, DeltaPagesCursorsAndRepeatedPage) {
    const QJsonObject page1{
        {"cursor", "c+1/="},
        {"has_more", true},
        {"entries", QJsonArray{QJsonArray{"/a.txt", QJsonObject{{"path", "/a.txt"}, {"rev", "5"}}},
                               QJsonArray{"/gone.bin", QJsonValue::Null}}}};
    const QJsonObject page2{{"cursor", "c2"},
                            {"has_more", true},
                            {"reset", true},
                            {"entries", QJsonArray{QJsonArray{"/b", QJsonObject{{"path", "/b"}}}}}};
    // Page 2 is served as JSON text and page 1 as an object, so both forms of body are read.
    const QString page2Text = QString::fromUtf8(QJsonDocument(page2).toJson());
    ASSERT_TRUE(
        Server
            .Command({{"cmd", "delta"},
                      {"pages", QJsonArray{QJsonObject{{"for", ""}, {"body", page1}},
                                           QJsonObject{{"for", "c+1/="}, {"body", page2Text}},
                                           QJsonObject{{"for", "c2"}, {"body", page2Text}}}}})
            .value("ok")
            .toBool());
    EXPECT_EQ(Client->GetDelta(QString()), QStringLiteral("c2"));
    EXPECT_TRUE(Client->DeltaReset());
    ASSERT_EQ(Client->DeltaCount(), 3);
    EXPECT_EQ(Client->GetDeltaItem(0)->Revision(), QStringLiteral("5"));
    EXPECT_TRUE(Client->GetDeltaItem(1)->IsDeleted());
    EXPECT_EQ(Client->GetDeltaItem(1)->Path(), QStringLiteral("/gone.bin"));
    EXPECT_TRUE(Client->GetDeltaItem(1)->Revision().isEmpty());
    EXPECT_EQ(Client->GetDeltaItem(2)->Path(), QStringLiteral("/b"));
    const auto delta = Server.Requests("/1/delta");
    ASSERT_EQ(delta.size(), 3);
    EXPECT_TRUE(delta[0].value("query").toString().startsWith("oauth_consumer_key="));
    EXPECT_TRUE(delta[1].value("query").toString().startsWith("cursor=c%2B1%2F%3D&oauth_"));
    EXPECT_TRUE(delta[2].value("query").toString().startsWith("cursor=c2&oauth_"));
    AllSigned();
}

// A server delay beyond the 1000 ms read timeout fails with "Read timed out" in under 3.5 s. A
// client without the test CA file refuses the server's certificate. A proxy set to a loopback port
// with nothing listening fails the connection, and clearing the proxy server brings back direct
// requests.
TEST_F(DropboxClient, TransportFailures) {
    Client->SetReadTimeout(1000);
    Set({{"delay", 4}});
    QElapsedTimer t;
    t.start();
    try {
        Client->GetUID();
        FAIL() << "no error";
    } catch (const EHttpConnectionError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Read timed out"))) << e.what();
    }
    EXPECT_LT(t.elapsed(), 3500);

    TStoreEndpoint noCa = Endpoint();
    noCa.CaFile.clear();
    TDropbox strict(noCa, System);
    if (!RunningUnderWine()) {
        EXPECT_THROW(strict.GetUID(), EHttpConnectionError);
    }

    const int port = 1; // nothing listens there on loopback
    Client->SetProxyServer(QStringLiteral("127.0.0.1"));
    Client->SetProxyPort(port);
    EXPECT_EQ(Client->ProxyPort(), port);
    EXPECT_THROW(Client->GetUID(), EHttpConnectionError);
    Client->SetProxyServer(QString());
    EXPECT_EQ(Client->GetUID(), QStringLiteral("12345678"));
}

// /_redirect/2 reaches "arrived" through two redirects and answers 200. /_redirect/3 needs a third
// and is refused with a protocol error.
TEST_F(DropboxClient, FollowsAtMostTwoRedirects) {
    THttpClient http;
    http.CaFile = Server.CaFile();
    QByteArray text;
    EXPECT_EQ(http.Request("GET", "https://" + Server.ApiHost() + "/_redirect/2", nullptr, nullptr,
                           &text),
              200);
    EXPECT_EQ(text, QByteArray("arrived"));
    EXPECT_THROW(http.Request("GET", "https://" + Server.ApiHost() + "/_redirect/3", nullptr,
                              nullptr, &text),
                 EHttpProtocolError);
}

// Redirects are followed to https only: a plain HTTP location would carry the signed query in
// clear text and its body would be taken as the file.
TEST_F(DropboxClient, RedirectToPlainHttpIsRefused) {
    // The redirect target needs the server's plain HTTP listener.
    ASSERT_GT(Server.PlainPort, 0);
    Server.Put("K310_bin/app.kfwf", "the real file");
    // The server now redirects to its plain port. The bare client must refuse with a message
    // naming plain HTTP, and the store client's download must fail. The sink stays empty, and no
    // logged request reached the plain listener.
    Set({{"redirect_http", true}});
    THttpClient http;
    http.CaFile = Server.CaFile();
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    try {
        http.Request("GET", "https://" + Server.ApiHost() + "/_redirect/0", nullptr, &sink,
                     nullptr);
        ADD_FAILURE() << "followed";
    } catch (const EHttpError& e) {
        EXPECT_TRUE(e.Message().contains("plain HTTP")) << e.what();
    }
    EXPECT_THROW(Client->DownloadFile("/K310_bin/app.kfwf", &sink), EHttpError);
    EXPECT_TRUE(sink.data().isEmpty());
    for (const QJsonValue& v : Server.Log())
        EXPECT_NE(v.toObject().value("listener").toString(), QStringLiteral("plain"));
}

// A server that drips one byte every half second meets the low-speed floor, and one that is
// just fast enough for the floor meets the overall deadline; both fail in bounded time.
TEST_F(DropboxClient, TricklingServerFailsInBoundedTime) {
    // 3 s a byte: the answer would take 21 s, far beyond the bound even on a loaded machine.
    Set({{"trickle", 3.0}});
    struct TCase {
        const char* Name;
        int LowSpeedLimit; // bytes/s
        int Deadline;      // ms
        int ReadTimeout;   // ms: the window of the low-speed floor
        const char* Message;
    };
    // Each bound trips on its own. 100 bytes/s over a 1000 ms window cannot be met at one byte
    // every 3 s. In the second case, the 1500 ms deadline ends the request before its 5000 ms
    // low-speed window is over.
    for (const TCase& c : {TCase{"low speed", 100, 60000, 1000, "too slow"},
                           TCase{"deadline", 1, 1500, 5000, "did not complete within"}}) {
        SCOPED_TRACE(c.Name);
        THttpClient http;
        http.CaFile = Server.CaFile();
        http.ReadTimeout = c.ReadTimeout;
        http.LowSpeedLimit = c.LowSpeedLimit;
        http.Deadline = c.Deadline;
        QByteArray text;
        QElapsedTimer t;
        t.start();
        try {
            // "arrived", 7 bytes: 21 s at the server's pace.
            http.Request("GET", "https://" + Server.ApiHost() + "/_redirect/0", nullptr, nullptr,
                         &text);
            ADD_FAILURE() << "no error";
        } catch (const EHttpConnectionError& e) {
            EXPECT_TRUE(e.Message().contains(c.Message)) << e.what();
        }
        // The 10 s bound leaves room on a loaded machine, yet it is far below the 21 s the answer
        // would need.
        EXPECT_LT(t.elapsed(), 10000);
    }
    // The client's defaults hold a dripping listing too (the read timeout is the window).
    Client->SetReadTimeout(1000);
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(Client->GetUID(), EHttpConnectionError);
    EXPECT_LT(t.elapsed(), 10000);
    Set({{"trickle", 0}});
}

} // namespace

namespace {

class DropboxLimits : public DropboxClient {};

// Every operation that names a store path refuses "." and ".." segments before anything is
// signed or sent: a server or proxy would fold them after the signature was made.
TEST_F(DropboxLimits, DotSegmentsAreRefusedBeforeSigning) {
    Server.Put("docs/fw.bin", "firmware");
    TDFileInfo* f = nullptr;
    ASSERT_EQ(Client->FindFirst(f, QStringLiteral("docs")), 0);
    // The log is cleared after the setup listing, so any entry left at the end came from an
    // operation that should have been refused.
    Server.Command({{"cmd", "clear_log"}});
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QBuffer data;
    data.setData("x");
    data.open(QIODevice::ReadOnly);
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> operations = {
        {"list",
         [&](const QString& p) {
             TDFileInfo* g = nullptr;
             Client->FindFirst(g, p);
         }},
        {"metadata", [&](const QString& p) { Client->GetMetadata(p); }},
        {"download", [&](const QString& p) { Client->DownloadFile(p, &sink); }},
        {"upload", [&](const QString& p) { Client->Upload(&data, p); }},
        {"create folder", [&](const QString& p) { Client->CreateFolder(p); }},
        {"move", [&](const QString& p) { Client->Move(f, p); }},
        {"copy", [&](const QString& p) { Client->Copy(f, p); }},
        {"rename", [&](const QString& p) { Client->Rename(f, p); }},
    };
    // Each of eight operations is tried with each of four paths. The paths put "." or ".." as a
    // whole segment at the start, middle or end, with or without a leading slash. Every call must
    // throw an error mentioning a segment.
    for (const auto& [name, run] : operations) {
        for (const char* path : {"/docs/../secret", "..", "/docs/./fw.bin", "docs/.."}) {
            SCOPED_TRACE(std::string(name) + " " + path);
            try {
                run(QString::fromLatin1(path));
                ADD_FAILURE() << "sent";
            } catch (const EDropbox& e) {
                EXPECT_TRUE(e.Message().contains("segment")) << e.what();
            }
        }
    }
    EXPECT_TRUE(Server.Log().isEmpty());
    // Names that only hold points are no segments of their own. (Windows drops a trailing
    // dot from the name the test stores, so there the name ends before it.)
#ifdef _WIN32
    const QString dotted = QStringLiteral("docs/fw..bin");
#else
    // Points inside a name, as in "fw..bin.", do not form a segment of their own, so the metadata
    // request is sent and finds the file.
    const QString dotted = QStringLiteral("docs/fw..bin.");
#endif
    Server.Put(dotted, "x");
    EXPECT_NE(Client->GetMetadata(QLatin1Char('/') + dotted), nullptr);
}

// Answers that are not file bodies have a cap; a file body does not.
TEST_F(DropboxLimits, TextAnswersAreCappedFileBodiesAreNot) {
    // One byte over 16 MiB as an account answer fails as a connection error naming 16777216, while
    // 100 bytes under the cap is read. A file body of the same oversized length downloads in full.
    const QByteArray big(16 * 1024 * 1024 + 1, 'a');
    Set({{"account_body", QString::fromLatin1(big)}});
    try {
        Client->GetUID();
        ADD_FAILURE() << "read";
    } catch (const EHttpConnectionError& e) {
        EXPECT_TRUE(e.Message().contains("larger than 16777216 bytes")) << e.what();
    }
    Set({{"account_body", QString::fromLatin1(big.left(16 * 1024 * 1024 - 100))}});
    EXPECT_NO_THROW(Client->GetUID());
    Server.Put("docs/big.bin", big);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    Client->DownloadFile(QStringLiteral("/docs/big.bin"), &sink);
    EXPECT_EQ(sink.data().size(), big.size());
}

// A file body without a length ends with the connection: whether it was cut short cannot be
// told, so it is never taken as the whole file.
TEST_F(DropboxLimits, FileBodyWithoutLengthIsNotTakenAsComplete) {
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine's Schannel does not pass on the server's close of the stream: the "
                        "download is still refused, but only by the 30 s read timeout";
    Server.Put("docs/fw.bin", QByteArray(5000, 'f'));
    // With unframed set, the server sends the body without a length and ends it by closing. A body
    // cut at 1000 bytes and a complete 5000-byte one (cut -1, no drop) are refused alike. With
    // framing back, the same download succeeds.
    Set({{"unframed", true}});
    for (const int cut : {1000, -1}) {
        SCOPED_TRACE(cut);
        if (cut >= 0)
            Set({{"drop_after", cut}});
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        try {
            Client->DownloadFile(QStringLiteral("/docs/fw.bin"), &sink);
            ADD_FAILURE() << "kept";
        } catch (const EHttpConnectionError& e) {
            EXPECT_TRUE(e.Message().contains("without its length")) << e.what();
        }
    }
    Set({{"unframed", false}});
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    Client->DownloadFile(QStringLiteral("/docs/fw.bin"), &sink);
    EXPECT_EQ(sink.data(), QByteArray(5000, 'f'));
}

// A server's refusal text reaches the message with its control characters shown, never
// acted on (a line break, a terminal escape).
TEST_F(DropboxLimits, ServerErrorTextsAreEscaped) {
    // The 403 text holds a line feed and an escape character. The message must show them as \x0A
    // and \x1B in upper-case hex and leave the printable rest as it is.
    Set({{"error_text", "gone\n\x1b[2Jforged line"}});
    try {
        Client->GetUID();
        ADD_FAILURE() << "no error";
    } catch (const EHttpProtocolError& e) {
        EXPECT_EQ(e.StatusCode(), 403);
        EXPECT_TRUE(e.Message().endsWith("gone\\x0A\\x1B[2Jforged line")) << e.what();
    }
}

} // namespace
