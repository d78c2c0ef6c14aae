// zentrivo-tool web against the loopback store server.
#include "cli/run_tool.h"
#include "support/test_files.h"
#include "web/store_fixture.h"

namespace {

QStringList HostArgs(const StoreServer& s) {
    return {"--api-host", s.ApiHost(), "--content-host", s.ContentHost(), "--ca-file", s.CaFile()};
}

StoreServer* NewServer() {
    const auto& c = Deployment::Compiled().DropboxAppCredentials;
    return new StoreServer({"--consumer-key", c.AppKey, "--consumer-secret", c.AppSecret, "--token",
                            c.AccessToken, "--token-secret", c.TokenSecret});
}

TEST(ToolWeb, ListsOneFolderInListingOrderWithDecimalRevisions) {
    std::unique_ptr<StoreServer> s(NewServer());
    ASSERT_TRUE(s->Ok());
    s->Mkdir("docs/b");
    s->Mkdir("docs/A");
    s->Put("docs/app.bin", "x");
    for (auto [p, r] : {std::pair{"/docs/A", "1a"}, {"/docs/b", "ff"}, {"/docs/app.bin", "26"}})
        s->Command({{"cmd", "rev"}, {"path", p}, {"rev", r}});
    const ToolResult r = RunTool(QStringList{"web", "ls", "docs"} + HostArgs(*s));
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("Dir:A:26\nDir:b:255\nFile:app.bin:38\n"));

    s->Command({{"cmd", "rev"}, {"path", "/docs/app.bin"}, {"rev", "123456789abcdef01"}});
    const ToolResult big = RunTool(QStringList{"web", "ls", "docs"} + HostArgs(*s));
    EXPECT_EQ(big.ExitCode, 1);
    EXPECT_TRUE(big.Err.contains("too large")) << big.Err.toStdString();
}

TEST(ToolWeb, GetWritesTheFileOrNothing) {
    std::unique_ptr<StoreServer> s(NewServer());
    ASSERT_TRUE(s->Ok());
    const QByteArray body(50000, 'f');
    s->Put("K310_bin/app.kfwf", body);
    QTemporaryDir out;
    const QString target = out.path() + "/app.kfwf";
    ToolResult r = RunTool(QStringList{"web", "get", "K310_bin/app.kfwf", target} + HostArgs(*s));
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), body);

    const QString second = out.path() + "/second.kfwf";
    s->Command({{"cmd", "set"}, {"drop_after", 2000}});
    r = RunTool(QStringList{"web", "get", "/K310_bin/app.kfwf", second} + HostArgs(*s));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_FALSE(r.Err.isEmpty());
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{"app.kfwf"});
}

TEST(ToolWeb, AccountAndFailures) {
    std::unique_ptr<StoreServer> s(NewServer());
    ASSERT_TRUE(s->Ok());
    ToolResult r = RunTool(QStringList{"web", "account"} + HostArgs(*s));
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains("Name: Dravelle\n"));
    EXPECT_TRUE(r.Out.contains("E-mail: office@zentrivo.example\n"));
    EXPECT_TRUE(r.Out.contains("Country: NL\n"));
    EXPECT_TRUE(r.Out.contains("Quota: 2147483648\n"));

    // A refused token needs the browser; without a terminal that is a cancel.
    s->Command({{"cmd", "set"}, {"always401", true}});
    r = RunTool(QStringList{"web", "account"} + HostArgs(*s));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("Authorization cancelled by user")) << r.Err.toStdString();

    QStringList noCa = HostArgs(*s).mid(0, 4);
    EXPECT_EQ(RunTool(QStringList{"web", "ls"} + noCa).ExitCode, 1);
    for (const QStringList& a : {QStringList{"web"}, QStringList{"web", "ls", "a", "b"},
                                 QStringList{"web", "get", "x"}, QStringList{"web", "frob"}})
        EXPECT_EQ(RunTool(a).ExitCode, 2) << a.join(' ').toStdString();
}

TEST(ToolWeb, SyncListsCountsAndDownloadsIntoTheDocumentsFolderGiven) {
    std::unique_ptr<StoreServer> s(NewServer());
    ASSERT_TRUE(s->Ok());
    s->Put("K310_bin/app.kfwf", "k310");
    s->Put("notes.txt", "notes");
    s->Command({{"cmd", "rev"}, {"path", "/K310_bin"}, {"rev", "1a"}});
    s->Command({{"cmd", "rev"}, {"path", "/K310_bin/app.kfwf"}, {"rev", "ff"}});
    s->Command({{"cmd", "rev"}, {"path", "/notes.txt"}, {"rev", "10"}});
    QTemporaryDir docs;
    const QStringList sync = QStringList{"web", "sync", "--documents", docs.path()} + HostArgs(*s);
    ToolResult r = RunTool(sync);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("Dir:K310_bin:26\nFile:app.kfwf:255\nFile:notes.txt:16\n"
                                    "2 Files to Download\n"));
    const QString product = docs.path() + "/Zentrivo/";
    EXPECT_EQ(ReadAll(product + "_FileStructure1.idx"),
              QByteArray("Dir:K310_bin:38:0\r\nFile:app.kfwf:597:0\r\nFile:notes.txt:22:0\r\n"));

    r = RunTool(QStringList{"web", "sync", "--download", "--documents", docs.path()} +
                HostArgs(*s));
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.endsWith("\n2 Files to Download\n2 Files Downloaded\n"))
        << r.Out.toStdString();
    EXPECT_EQ(ReadAll(product + "K310_bin/app.kfwf"), QByteArray("k310"));
    EXPECT_EQ(ReadAll(product + "notes.txt"), QByteArray("notes"));
    r = RunTool(sync);
    EXPECT_TRUE(r.Out.endsWith("\nNo Files to Download\n")) << r.Out.toStdString();
}

TEST(ToolWeb, SyncNamesWhatFailedOrWasSkipped) {
    std::unique_ptr<StoreServer> s(NewServer());
    ASSERT_TRUE(s->Ok());
    s->Put("a.bin", QByteArray(5000, 'a'));
    s->Command({{"cmd", "extra"},
                {"folder", "/"},
                {"entries", QJsonArray{QJsonObject{{"path", "/../x.bin"}}}}});
    s->Command({{"cmd", "set"}, {"drop_after", 100}});
    QTemporaryDir docs;
    const ToolResult r = RunTool(
        QStringList{"web", "sync", "--download", "--documents", docs.path()} + HostArgs(*s));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Out.endsWith("1 File to Download\nNo Files Downloaded\n")) << r.Out.toStdString();
    EXPECT_TRUE(r.Err.contains("skipped: /../x.bin: ")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("failed: /a.bin: ")) << r.Err.toStdString();
    EXPECT_EQ(Entries(docs.path() + "/Zentrivo"), QStringList{"_FileStructure1.idx"});

    for (const QStringList& a :
         {QStringList{"web", "ls", "--download"}, QStringList{"web", "sync", "extra"},
          QStringList{"web", "get", "a", "b", "--documents", "d"}})
        EXPECT_EQ(RunTool(a + HostArgs(*s)).ExitCode, 2) << a.join(' ').toStdString();
}

} // namespace
