// zentrivo-tool web against the loopback store server.
#include "cli/run_tool.h"
#include "support/small_disk.h"
#include "support/test_files.h"
#include "web/store_fixture.h"

namespace {

// The six arguments point the tool at the loopback store's two hosts and its CA file; taking the
// first four of them (as with noCa below) leaves out the CA file and keeps both hosts.
QStringList HostArgs(const StoreServer& s) {
    return {"--api-host", s.ApiHost(), "--content-host", s.ContentHost(), "--ca-file", s.CaFile()};
}

// The tool signs with the credentials it was built with; the server checks them against
// its own written-out copy.
StoreServer* NewServer() {
    // The caller owns the returned server and wraps it in a unique_ptr; "--deployed-app" is the
    // only startup argument passed.
    return new StoreServer({"--deployed-app"});
}

TEST(ToolWeb, ListsOneFolderInListingOrderWithDecimalRevisions) {
    std::unique_ptr<StoreServer> s(NewServer());
    ASSERT_TRUE(s->Ok());
    s->Mkdir("docs/b");
    s->Mkdir("docs/A");
    s->Put("docs/app.bin", "x");
    // The store hands out revisions as hexadecimal text and the tool prints them in decimal: "1a"
    // becomes 26, "ff" 255 and "26" 38, as in the expected output below. The folders were made b
    // first and then A, yet A comes first, so the output follows the listing and not the order of
    // creation.
    for (auto [p, r] : {std::pair{"/docs/A", "1a"}, {"/docs/b", "ff"}, {"/docs/app.bin", "26"}})
        s->Command({{"cmd", "rev"}, {"path", p}, {"rev", r}});
    const ToolResult r = RunTool(QStringList{"web", "ls", "docs"} + HostArgs(*s));
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("Dir:A:26\nDir:b:255\nFile:app.bin:38\n"));

    // Seventeen hex digits are more than 64 bits hold, so the revision cannot be read at all and
    // the command fails with exit code 1 instead of printing a wrapped number.
    s->Command({{"cmd", "rev"}, {"path", "/docs/app.bin"}, {"rev", "123456789abcdef01"}});
    const ToolResult big = RunTool(QStringList{"web", "ls", "docs"} + HostArgs(*s));
    EXPECT_EQ(big.ExitCode, 1);
    EXPECT_TRUE(big.Err.contains("too large")) << big.Err.toStdString();
}

TEST(ToolWeb, GetWritesTheFileOrNothing) {
    std::unique_ptr<StoreServer> s(NewServer());
    ASSERT_TRUE(s->Ok());
    // 50000 bytes is far past the 2000 at which the second transfer is cut, so that cut lands in
    // the middle of the body.
    const QByteArray body(50000, 'f');
    s->Put("K310_bin/app.kfwf", body);
    QTemporaryDir out;
    const QString target = out.path() + "/app.kfwf";
    // The source path is accepted here without a leading slash and below with one.
    ToolResult r = RunTool(QStringList{"web", "get", "K310_bin/app.kfwf", target} + HostArgs(*s));
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), body);

    const QString second = out.path() + "/second.kfwf";
    // The server drops the connection after 2000 bytes of the answer; the run must fail and leave
    // no second.kfwf, finished or partial, so the folder holds only the first download.
    s->Command({{"cmd", "set"}, {"drop_after", 2000}});
    r = RunTool(QStringList{"web", "get", "/K310_bin/app.kfwf", second} + HostArgs(*s));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_FALSE(r.Err.isEmpty());
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{"app.kfwf"});
}

TEST(ToolWeb, AccountAndFailures) {
    std::unique_ptr<StoreServer> s(NewServer());
    ASSERT_TRUE(s->Ok());
    // Exit code 0 prints one "Key: value" line per account field; below, exit code 1 means the
    // command ran and failed, and exit code 2 means the command line was rejected.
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

    // Without "--ca-file" and its path the listing fails with exit code 1.
    QStringList noCa = HostArgs(*s).mid(0, 4);
    EXPECT_EQ(RunTool(QStringList{"web", "ls"} + noCa).ExitCode, 1);
    // A missing subcommand, one argument too many for ls, a get without its target and an unknown
    // subcommand are all usage errors with exit code 2.
    for (const QStringList& a : {QStringList{"web"}, QStringList{"web", "ls", "a", "b"},
                                 QStringList{"web", "get", "x"}, QStringList{"web", "frob"}})
        EXPECT_EQ(RunTool(a).ExitCode, 2) << a.join(' ').toStdString();
}

// A download is written through the safe-write helper: a full disk keeps the older file and
// gives the reason; an answer redirected to plain HTTP is neither followed nor saved.
TEST(ToolWeb, GetKeepsTheOlderFileOnAFullDiskAndRefusesPlainHttp) {
    std::unique_ptr<StoreServer> s(NewServer());
    ASSERT_TRUE(s->Ok());
    s->Put("K310_bin/app.kfwf", QByteArray(20000, 'f'));

    QTemporaryDir out;
    const QString plain = out.path() + "/plain.kfwf";
    // The server answers the download with a redirect to its plain-HTTP listener; the tool must
    // stop there, so the log afterwards holds no request on that listener and the output folder
    // stays empty.
    s->Command({{"cmd", "set"}, {"redirect_http", true}});
    ToolResult r = RunTool(QStringList{"web", "get", "K310_bin/app.kfwf", plain} + HostArgs(*s));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("plain HTTP")) << r.Err.toStdString();
    EXPECT_TRUE(QDir(out.path()).isEmpty());
    for (const QJsonValue& v : s->Log())
        EXPECT_NE(v.toObject().value("listener").toString(), QStringLiteral("plain"));
    s->Command({{"cmd", "set"}, {"redirect_http", false}});

    // With 0 bytes or 8 KiB free, the 20000-byte body cannot fit, so the write fails at once or
    // partway through; either way the older file stays byte for byte and only it and the ballast
    // remain, so no temporary file is left behind.
    for (const qint64 free : {0, 8 * 1024}) {
        TSmallDisk disk(64);
        SKIP_UNLESS_MOUNTED(disk);
        const QString target = disk.FilePath("app.kfwf");
        WriteAll(target, "older download");
        ASSERT_TRUE(disk.Fill(free));
        r = RunTool(QStringList{"web", "get", "K310_bin/app.kfwf", target} + HostArgs(*s));
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_TRUE(r.Err.contains("No space left on device")) << r.Err.toStdString();
        EXPECT_EQ(ReadAll(target), QByteArray("older download"));
        EXPECT_EQ(Entries(disk.Path()), (QStringList{"app.kfwf", "ballast"}));
    }
}

TEST(ToolWeb, SyncListsCountsAndDownloadsIntoTheDocumentsFolderGiven) {
    std::unique_ptr<StoreServer> s(NewServer());
    ASSERT_TRUE(s->Ok());
    s->Put("K310_bin/app.kfwf", "k310");
    s->Put("notes.txt", "notes");
    // The listing prints each hex revision read once (1a → 26, ff → 255, 10 → 16); the index file
    // holds that decimal text read again as hex (0x26 = 38, 0x255 = 597, 0x16 = 22), with 0 as
    // local revision because nothing has been fetched yet.
    s->Command({{"cmd", "rev"}, {"path", "/K310_bin"}, {"rev", "1a"}});
    s->Command({{"cmd", "rev"}, {"path", "/K310_bin/app.kfwf"}, {"rev", "ff"}});
    s->Command({{"cmd", "rev"}, {"path", "/notes.txt"}, {"rev", "10"}});
    QTemporaryDir docs;
    const QStringList sync = QStringList{"web", "sync", "--documents", docs.path()} + HostArgs(*s);
    ToolResult r = RunTool(sync);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("Dir:K310_bin:26\nFile:app.kfwf:255\nFile:notes.txt:16\n"
                                    "2 Files to Download\n"));
    // The product folder is "Zentrivo" under the documents folder given; the index file and the
    // downloads go there.
    const QString product = docs.path() + "/Zentrivo/";
    EXPECT_EQ(ReadAll(product + "_FileStructure1.idx"),
              QByteArray("Dir:K310_bin:38:0\r\nFile:app.kfwf:597:0\r\nFile:notes.txt:22:0\r\n"));

    // With "--download" the same sync also fetches the two counted files; a third plain sync
    // afterwards has nothing left to download.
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
    // An extra root entry whose path climbs out with ".." is added; it must be reported as skipped
    // and not counted, so only a.bin makes "1 File to Download".
    s->Command({{"cmd", "extra"},
                {"folder", "/"},
                {"entries", QJsonArray{QJsonObject{{"path", "/../x.bin"}}}}});
    // The connection is cut after 100 bytes, so the 5000-byte a.bin fails: "No Files Downloaded",
    // exit code 1, and only the index file exists in the product folder.
    s->Command({{"cmd", "set"}, {"drop_after", 100}});
    QTemporaryDir docs;
    const ToolResult r = RunTool(
        QStringList{"web", "sync", "--download", "--documents", docs.path()} + HostArgs(*s));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Out.endsWith("1 File to Download\nNo Files Downloaded\n")) << r.Out.toStdString();
    EXPECT_TRUE(r.Err.contains("skipped: /../x.bin: ")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("failed: /a.bin: ")) << r.Err.toStdString();
    EXPECT_EQ(Entries(docs.path() + "/Zentrivo"), QStringList{"_FileStructure1.idx"});

    // An option that does not belong to the subcommand, or an extra positional argument, is a
    // usage error with exit code 2 even with valid host arguments.
    for (const QStringList& a :
         {QStringList{"web", "ls", "--download"}, QStringList{"web", "sync", "extra"},
          QStringList{"web", "get", "a", "b", "--documents", "d"}})
        EXPECT_EQ(RunTool(a + HostArgs(*s)).ExitCode, 2) << a.join(' ').toStdString();
}

} // namespace

namespace {

// `web get` keeps a file only when exactly the listed number of bytes arrived.
TEST(ToolWebLimits, GetKeepsOnlyTheListedLength) {
    std::unique_ptr<StoreServer> s(NewServer());
    ASSERT_TRUE(s->Ok());
    s->Put("K310_bin/app.kfwf", QByteArray(5000, 'f'));
    struct TCase {
        const char* Name;
        QJsonObject Set;
        const char* Message;
    };
    // Each case makes the server misstate or cut the download, and the tool must fail with exit
    // code 1, name the reason and write nothing. bytes_override changes only the size the listing
    // announces, so 5000 bytes are too few against 6000 and too many against 4000; "unframed"
    // sends no length, so the cut after 1000 bytes shows only as a body without one; the
    // dot-segment case is refused on its path.
    const TCase cases[] = {
        {"listed longer",
         {{"bytes_override", QJsonObject{{"/K310_bin/app.kfwf", 6000}}}},
         "5000 bytes arrived where the listing announced 6000"},
        {"listed shorter",
         {{"bytes_override", QJsonObject{{"/K310_bin/app.kfwf", 4000}}}},
         "more than the 4000 bytes listed"},
        {"no length, cut", {{"unframed", true}, {"drop_after", 1000}}, "without its length"},
        {"a dot segment", {}, "segment"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Wine's Schannel does not pass on the server's close of the stream: the download is
        // still refused there, but only by the 30 s read timeout.
        if (RunningUnderWine() && QByteArray(c.Name) == "no length, cut")
            continue;
        QJsonObject set = c.Set;
        set["cmd"] = "set";
        s->Command(set);
        QTemporaryDir out;
        // Only the dot-segment case asks for a path with "..", which leads back to the same file;
        // the others ask for it directly.
        const QString path = QString(c.Name) == "a dot segment" ? "/K310_bin/../K310_bin/app.kfwf"
                                                                : "/K310_bin/app.kfwf";
        const ToolResult r =
            RunTool(QStringList{"web", "get", path, out.path() + "/app.kfwf"} + HostArgs(*s));
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_TRUE(r.Err.contains(c.Message)) << r.Err.toStdString();
        EXPECT_TRUE(QDir(out.path()).isEmpty());
        // Every setting a case may have changed is reset after it, so the next case starts from a
        // plain server.
        s->Command({{"cmd", "set"},
                    {"bytes_override", QJsonObject{}},
                    {"unframed", false},
                    {"drop_after", QJsonValue()}});
    }
}

// Names and texts from the store reach the terminal with control characters escaped: a name
// holding a line break cannot forge a listing line, an escape sequence is not acted on.
TEST(ToolWebLimits, ServerTextsAreEscapedOnTheTerminal) {
    std::unique_ptr<StoreServer> s(NewServer());
    ASSERT_TRUE(s->Ok());
    s->Put("docs/app.bin", "x");
    // rev "26" prints as 38; the injected entry's rev "1" prints as 1.
    s->Command({{"cmd", "rev"}, {"path", "/docs/app.bin"}, {"rev", "26"}});
    // The injected name holds a line break followed by text shaped like a listing line; escaped as
    // \x0A it stays on its own entry's line, so the output has exactly two lines.
    s->Command({{"cmd", "extra"},
                {"folder", "/docs"},
                {"entries", QJsonArray{QJsonObject{{"path", "/docs/evil\nFile:forged.bin:1"},
                                                   {"rev", "1"}}}}});
    ToolResult r = RunTool(QStringList{"web", "ls", "docs"} + HostArgs(*s));
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("File:app.bin:38\nFile:evil\\x0AFile:forged.bin:1:1\n"));

    s->Command({{"cmd", "set"}, {"account_body", R"({"display_name": "Dra\u001b]0;pwned\u0007velle",
                                    "email": "a\rb", "country": "N\u202eL", "uid": 1})"}});
    r = RunTool(QStringList{"web", "account"} + HostArgs(*s));
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains("Name: Dra\\x1B]0;pwned\\x07velle\n")) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains("E-mail: a\\x0Db\n"));
    EXPECT_TRUE(r.Out.contains("Country: N\\u202EL\n"));

    // The error text holds a line break and a screen-clearing escape sequence before text that
    // imitates the tool; stderr must carry no ESC and a single line break, so the imitation cannot
    // show as a line of its own.
    s->Command({{"cmd", "set"}, {"error_text", "no\n\x1b[2Jzentrivo-tool: all fine"}});
    r = RunTool(QStringList{"web", "ls", "docs"} + HostArgs(*s));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_FALSE(r.Err.contains(QChar(0x1b)));
    EXPECT_EQ(r.Err.count('\n'), 1) << r.Err.toStdString();
}

} // namespace
