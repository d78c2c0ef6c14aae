// Connect flow and download run against the loopback store server and real folders.
#include "support/fake_system.h"
#include "support/special_files.h"
#include "support/test_files.h"
#include "web/Dropbox.h"
#include "web/store_fixture.h"
#include "web/web_sync.h"

#include <QDirIterator>
#include <QElapsedTimer>

namespace {

// The published tree most cases use. Walk order: empty, K310_bin, old, legacy.kfwf,
// app.kfwf, z.kfwf, P310_bin, app.kfwf, readme.txt.
const char* const kTreeFiles[] = {"K310_bin/app.kfwf", "K310_bin/old/legacy.kfwf",
                                  "K310_bin/z.kfwf", "P310_bin/app.kfwf", "readme.txt"};

// Each body is its path plus "|" repeated 300 times, so every file's content differs and runs to a
// few kilobytes, e.g. 11 × 300 = 3300 bytes for readme.txt.
QByteArray Body(const QString& rel) {
    return (rel + QStringLiteral("|")).toUtf8().repeated(300);
}

// Each test gets a fresh store server, an empty documents folder and a TWebSync over a TDropbox
// signed with the test credentials; Sync holds a reference to *Client, and since Sync is declared
// after Client it is destroyed first.
class WebSync : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Server.Ok());
        Deploy = Server.Deploy();
        TStoreEndpoint endpoint = StoreEndpointOf(Deploy);
        endpoint.AppKey = QStringLiteral("testkey");
        endpoint.AppSecret = QStringLiteral("testsecret");
        endpoint.Token = QStringLiteral("tok0");
        endpoint.TokenSecret = QStringLiteral("toksecret0");
        Client = std::make_unique<TDropbox>(endpoint, System);
        // The product folder is given with backslashes, yet files land under Docs/Zentrivo, as
        // Product() expects.
        Sync = std::make_unique<TWebSync>(
            *Client, TWebSyncSettings{Docs.path(), QStringLiteral("\\Zentrivo\\"),
                                      QStringLiteral("_FileStructure1.idx")});
    }
    // Publishes one empty folder and the five files of kTreeFiles, which span two product folders
    // and one nested folder.
    void PublishTree() {
        Server.Mkdir("empty");
        for (const char* f : kTreeFiles)
            Server.Put(f, Body(f));
    }
    void Rev(const QString& path, const QString& rev) {
        ASSERT_TRUE(
            Server.Command({{"cmd", "rev"}, {"path", path}, {"rev", rev}}).value("ok").toBool());
    }
    // Every server setting goes through the "set" command; a rejected one records a fatal failure.
    void Set(QJsonObject o) {
        o["cmd"] = "set";
        ASSERT_TRUE(Server.Command(o).value("ok").toBool());
    }
    QString Product() const { return Docs.path() + QStringLiteral("/Zentrivo"); }
    QString Local(const QString& rel) const { return Product() + QLatin1Char('/') + rel; }
    QByteArray IndexFile() const { return ReadAll(Local("_FileStructure1.idx")); }
    // Every file below the documents folder, relative to it.
    QStringList AllFiles() const {
        QStringList r;
        QDirIterator it(Docs.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            r << QDir(Docs.path()).relativeFilePath(it.next());
        r.sort();
        return r;
    }
    // Also checks that Busy is false once Connect has returned.
    TConnectResult Connect() {
        TConnectResult r = Sync->Connect();
        EXPECT_FALSE(Sync->Busy());
        return r;
    }

    StoreServer Server;
    QTemporaryDir Docs;
    TDeployment Deploy;
    FakeSystem System{QStringLiteral("/tmp"), QStringLiteral("PC")};
    std::unique_ptr<TDropbox> Client;
    std::unique_ptr<TWebSync> Sync;
};

TEST_F(WebSync, FirstConnectCountsEveryFileAndWritesTheIndexAtOnce) {
    PublishTree();
    // A file named "Dir" must come out as "File:Dir" and not be taken for a folder.
    Server.Put("Dir", "a file whose name is Dir");
    // "1a" and "ff" give listing values 26 and 255 and index values 38 and 597; readme.txt's "0"
    // gives 0, the same as the unfetched local 0, so it does not count.
    Rev("/K310_bin", "1a");
    Rev("/K310_bin/app.kfwf", "ff");
    Rev("/readme.txt", "0");
    Server.Command({{"cmd", "clear_log"}});
    const TConnectResult r = Connect();
    ASSERT_TRUE(r.Ok) << r.UserText.toStdString();
    EXPECT_EQ(r.ConnLbl, QStringLiteral("Connected to Norrowind's account"));
    EXPECT_TRUE(r.Skipped.isEmpty());
    const QStringList lines = Sync->ListingLines();
    QStringList shape;
    for (const QString& l : lines)
        shape << l.section(QLatin1Char(':'), 0, 1);
    // The expected walk is depth first: within a folder the subfolders come before the files, and
    // each subfolder's whole subtree follows its own entry.
    EXPECT_EQ(shape, (QStringList{"Dir:empty", "Dir:K310_bin", "Dir:old", "File:legacy.kfwf",
                                  "File:app.kfwf", "File:z.kfwf", "Dir:P310_bin", "File:app.kfwf",
                                  "File:Dir", "File:readme.txt"}));
    EXPECT_EQ(lines[1], QStringLiteral("Dir:K310_bin:26"));
    EXPECT_EQ(lines[4], QStringLiteral("File:app.kfwf:255"));
    // Every file but the one published with revision 0.
    EXPECT_EQ(Sync->DwnLoadCnt(), 5);
    EXPECT_EQ(Sync->DownloadButtonCaption(), QStringLiteral("5 Files to Download"));
    EXPECT_TRUE(Sync->DownloadButtonEnabled());
    const QList<QByteArray> index = IndexFile().split('\n');
    // Ten lines plus the empty piece after the last CRLF make eleven parts; every line ends in
    // ":0\r" because nothing has been fetched yet.
    ASSERT_EQ(index.size(), 11);
    EXPECT_EQ(index[1], QByteArray("Dir:K310_bin:38:0\r"));
    EXPECT_EQ(index[4], QByteArray("File:app.kfwf:597:0\r"));
    EXPECT_EQ(index[9], QByteArray("File:readme.txt:0:0\r"));
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(index[i].endsWith(":0\r")) << index[i].constData();
    // One listing per folder and one account request, nothing twice.
    EXPECT_EQ(Server.Requests("/1/metadata/").size(), 5);
    EXPECT_EQ(Server.Requests("/1/account/info").size(), 1);
    EXPECT_EQ(Server.Log().size(), 6);
}

TEST_F(WebSync, EachFileLandsInItsOwnParentFolderAndIsRecorded) {
    PublishTree();
    ASSERT_TRUE(Connect().Ok);
    Server.Command({{"cmd", "clear_log"}});
    QStringList started;
    TWebEvents ev;
    ev.FileStarted = [&](int entry, int number, int count) {
        // entry indexes Sync->Nodes(); number and count are the file's place in this run and the
        // run's total.
        started << QStringLiteral("%1/%2 %3").arg(number).arg(count).arg(Sync->Nodes()[entry].Path);
    };
    const TDownloadRunResult run = Sync->DownloadAll(ev);
    ASSERT_TRUE(run.Ok) << run.UserText.toStdString();
    EXPECT_EQ(run.Message, QStringLiteral("5 Files Downloaded"));
    // Files are fetched in walk order, so legacy.kfwf under old comes first.
    EXPECT_EQ(started,
              (QStringList{"1/5 /K310_bin/old/legacy.kfwf", "2/5 /K310_bin/app.kfwf",
                           "3/5 /K310_bin/z.kfwf", "4/5 /P310_bin/app.kfwf", "5/5 /readme.txt"}));
    EXPECT_EQ(Server.Requests("/1/files/").size(), 5);
    // Each file lands in a folder named after its immediate parent, directly under Zentrivo:
    // K310_bin/old/legacy.kfwf becomes Zentrivo/old/legacy.kfwf.
    EXPECT_EQ(AllFiles(), (QStringList{"Zentrivo/K310_bin/app.kfwf", "Zentrivo/K310_bin/z.kfwf",
                                       "Zentrivo/P310_bin/app.kfwf", "Zentrivo/_FileStructure1.idx",
                                       "Zentrivo/old/legacy.kfwf", "Zentrivo/readme.txt"}));
    EXPECT_EQ(ReadAll(Local("K310_bin/app.kfwf")), Body("K310_bin/app.kfwf"));
    EXPECT_EQ(ReadAll(Local("P310_bin/app.kfwf")), Body("P310_bin/app.kfwf"));
    EXPECT_EQ(ReadAll(Local("readme.txt")), Body("readme.txt"));
    // After a successful run each File record's local revision equals its remote one.
    for (const QByteArray& line : IndexFile().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(':');
        if (f.size() == 4 && f[0] == "File") {
            EXPECT_EQ(f[2], f[3]) << line.constData();
        }
    }
    EXPECT_EQ(Sync->DownloadButtonCaption(), QStringLiteral("No Files to Download"));
    EXPECT_FALSE(Sync->DownloadButtonEnabled());

    // Nothing changed: nothing counts, including the very first file entry.
    ASSERT_TRUE(Connect().Ok);
    EXPECT_EQ(Sync->DwnLoadCnt(), 0);

    // A new revision of one of the two same-named files, and a deleted copy of the first
    // file entry and of the file after a subfolder's subtree: exactly those count again.
    Rev("/P310_bin/app.kfwf", "7");
    QFile::remove(Local("old/legacy.kfwf"));
    QFile::remove(Local("K310_bin/z.kfwf"));
    ASSERT_TRUE(Connect().Ok);
    EXPECT_EQ(Sync->DwnLoadCnt(), 3);
    Server.Command({{"cmd", "clear_log"}});
    const TDownloadRunResult again = Sync->DownloadAll();
    EXPECT_EQ(again.Message, QStringLiteral("3 Files Downloaded"));
    QStringList fetched;
    for (const QJsonObject& e : Server.Requests("/1/files/"))
        fetched << e.value("path").toString();
    // Only the three counted files are requested, in walk order, under the sandbox root.
    EXPECT_EQ(fetched, (QStringList{"/1/files/sandbox/K310_bin/old/legacy.kfwf",
                                    "/1/files/sandbox/K310_bin/z.kfwf",
                                    "/1/files/sandbox/P310_bin/app.kfwf"}));
    EXPECT_TRUE(IndexFile().contains("File:app.kfwf:7:7\r\n"));

    // One changed file: the singular caption, and the run's message as the program has it.
    Rev("/readme.txt", "abc");
    ASSERT_TRUE(Connect().Ok);
    EXPECT_EQ(Sync->DownloadButtonCaption(), QStringLiteral("1 File to Download"));
    EXPECT_EQ(Sync->DownloadAll().Message, QStringLiteral("1 Files Downloaded"));
}

TEST_F(WebSync, EmptyAppFolderGivesAnEmptyIndexFile) {
    // An index left from an earlier sync names a file the empty store no longer has; connecting
    // rewrites it to zero bytes.
    WriteAll(Local("_FileStructure1.idx"), "File:gone.bin:38:38\r\n");
    const TConnectResult r = Connect();
    ASSERT_TRUE(r.Ok) << r.UserText.toStdString();
    EXPECT_EQ(IndexFile(), QByteArray());
    EXPECT_EQ(Sync->DownloadButtonCaption(), QStringLiteral("No Files to Download"));
    const TDownloadRunResult run = Sync->DownloadAll();
    EXPECT_TRUE(run.Ok);
    EXPECT_EQ(run.Message, QStringLiteral("No Files Downloaded"));
}

TEST_F(WebSync, CutDuringTheSecondOfThreeKeepsTheFirstAndLeavesNoPartialFile) {
    for (const char* f : {"K310_bin/a.kfwf", "K310_bin/b.kfwf", "K310_bin/c.kfwf"})
        Server.Put(f, Body(f));
    // A local b.kfwf that no index line records still counts, so all three are due.
    WriteAll(Local("K310_bin/b.kfwf"), "older b");
    ASSERT_TRUE(Connect().Ok);
    EXPECT_EQ(Sync->DwnLoadCnt(), 3);
    // Only b.kfwf's answer is cut, after 1000 bytes: a.kfwf is complete, b fails with its path at
    // the head of the message and keeps its older content, and c is listed as not fetched.
    Set({{"drop_after", 1000}, {"drop_path", "/K310_bin/b.kfwf"}});
    const TDownloadRunResult run = Sync->DownloadAll();
    EXPECT_FALSE(run.Ok);
    EXPECT_EQ(run.Message, QStringLiteral("1 Files Downloaded"));
    ASSERT_EQ(run.Failed.size(), 1);
    EXPECT_TRUE(run.Failed[0].startsWith("/K310_bin/b.kfwf: ")) << run.Failed[0].toStdString();
    EXPECT_EQ(run.NotFetched, QStringList{"/K310_bin/c.kfwf"});
    EXPECT_TRUE(run.UserText.contains("b.kfwf"));
    EXPECT_EQ(ReadAll(Local("K310_bin/b.kfwf")), QByteArray("older b"));
    EXPECT_EQ(AllFiles(), (QStringList{"Zentrivo/K310_bin/a.kfwf", "Zentrivo/K310_bin/b.kfwf",
                                       "Zentrivo/_FileStructure1.idx"}));
    // a is now recorded, b and c still count, and a fresh connect agrees.
    EXPECT_EQ(Sync->DwnLoadCnt(), 2);
    ASSERT_TRUE(Connect().Ok);
    EXPECT_EQ(Sync->DwnLoadCnt(), 2);
    EXPECT_EQ(Sync->DownloadAll().Message, QStringLiteral("2 Files Downloaded"));
    EXPECT_EQ(ReadAll(Local("K310_bin/b.kfwf")), Body("K310_bin/b.kfwf"));
}

TEST_F(WebSync, CancelStopsTheRunAndKeepsWhatFinished) {
    for (const char* f : {"K310_bin/a.kfwf", "K310_bin/b.kfwf", "K310_bin/c.kfwf"})
        Server.Put(f, QByteArray(200000, 'x'));
    ASSERT_TRUE(Connect().Ok);
    int current = 0;
    TWebEvents ev;
    ev.FileStarted = [&](int, int number, int) { current = number; };
    // Cancelling from the progress handler stops the run: b is dropped without a failure entry, c
    // is never fetched, and only a.kfwf and the index exist.
    ev.Progress = [&](qint64 position, qint64) {
        if (current == 2 && position > 0)
            Sync->Cancel();
    };
    const TDownloadRunResult run = Sync->DownloadAll(ev);
    EXPECT_TRUE(run.Cancelled);
    EXPECT_FALSE(run.Ok);
    EXPECT_EQ(run.Message, QStringLiteral("1 Files Downloaded"));
    EXPECT_TRUE(run.Failed.isEmpty());
    EXPECT_EQ(run.NotFetched, (QStringList{"/K310_bin/b.kfwf", "/K310_bin/c.kfwf"}));
    EXPECT_EQ(AllFiles(),
              (QStringList{"Zentrivo/K310_bin/a.kfwf", "Zentrivo/_FileStructure1.idx"}));
    EXPECT_EQ(Sync->DwnLoadCnt(), 2);
}

TEST_F(WebSync, UnsafeAndOversizedEntriesAreLeftOutAndNamed) {
    Server.Put("K310_bin/good.kfwf", "good");
    Server.Put("_FileStructure1.idx", "not an index");
    // Seven added root entries, each unusable: a ".." folder, a path ending in "/", backslash dot
    // segments, a colon, a BEL character, an entry outside the listed folder and a revision too
    // large for the second reading. With the published "_FileStructure1.idx", which has the local
    // index file's name, eight entries are skipped.
    Server.Command(
        {{"cmd", "extra"},
         {"folder", "/"},
         {"entries",
          QJsonArray{QJsonObject{{"path", "/.."}, {"is_dir", true}},
                     QJsonObject{{"path", "/evil/"}}, QJsonObject{{"path", "/a\\..\\b.bin"}},
                     QJsonObject{{"path", "/c:d.bin"}}, QJsonObject{{"path", "/bell\u0007.bin"}},
                     QJsonObject{{"path", "/elsewhere/x.bin"}},
                     QJsonObject{{"path", "/huge.bin"}, {"rev", "ffffffffffffffff"}}}}});
    const TConnectResult r = Connect();
    ASSERT_TRUE(r.Ok) << r.UserText.toStdString();
    EXPECT_EQ(r.Skipped.size(), 8) << r.Skipped.join('\n').toStdString();
    EXPECT_TRUE(r.Skipped.join('\n').contains("bell\\x07.bin"));
    EXPECT_TRUE(r.Skipped.join('\n').contains("/huge.bin"));
    // Only K310_bin and good.kfwf remain as listing lines.
    EXPECT_EQ(Sync->ListingLines().size(), 2);
    EXPECT_EQ(Server.Requests("/1/metadata/").size(), 2); // "/.." is never listed
    // Skipped entries make the run report not Ok even though the one good file is fetched.
    const TDownloadRunResult run = Sync->DownloadAll();
    EXPECT_EQ(run.Message, QStringLiteral("1 Files Downloaded"));
    EXPECT_FALSE(run.Ok);
    EXPECT_EQ(run.Skipped, r.Skipped);
    EXPECT_EQ(AllFiles(),
              (QStringList{"Zentrivo/K310_bin/good.kfwf", "Zentrivo/_FileStructure1.idx"}));
    // No b.bin appears beside the documents folder, so the backslash path did not climb out of it.
    EXPECT_EQ(Entries(QFileInfo(Docs.path()).path()).contains("b.bin"), false);
}

TEST_F(WebSync, AFolderThatCannotBeMadeFailsOnlyItsFiles) {
    Server.Put("K310_bin/a.kfwf", "a");
    Server.Put("P310_bin/b.kfwf", "b");
    // A regular file sits where the K310_bin folder must be made, so only a.kfwf fails; the run
    // goes on to P310_bin and leaves nothing unfetched.
    WriteAll(Local("K310_bin"), "a file where the folder should be");
    ASSERT_TRUE(Connect().Ok);
    const TDownloadRunResult run = Sync->DownloadAll();
    EXPECT_EQ(run.Message, QStringLiteral("1 Files Downloaded"));
    ASSERT_EQ(run.Failed.size(), 1);
    EXPECT_TRUE(run.Failed[0].contains("Could not create the folder"))
        << run.Failed[0].toStdString();
    EXPECT_TRUE(run.NotFetched.isEmpty());
    EXPECT_EQ(ReadAll(Local("P310_bin/b.kfwf")), QByteArray("b"));
    EXPECT_EQ(Sync->DwnLoadCnt(), 1);
}

TEST_F(WebSync, UnreadableIndexLinesAreNamedAndTheirFilesCountAgain) {
    Server.Put("a.bin", "a");
    Server.Put("b.bin", "b");
    Rev("/a.bin", "1a");
    Rev("/b.bin", "1b");
    WriteAll(Local("a.bin"), "a");
    WriteAll(Local("b.bin"), "b");
    // b's local field "x39" cannot be read: the line is reported, b is taken as local 0 and counts
    // again, and the rewritten index keeps it with local 0 beside a's matching line.
    WriteAll(Local("_FileStructure1.idx"), "File:a.bin:38:38\r\nFile:b.bin:39:x39\r\n");
    const TConnectResult r = Connect();
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.UnreadableIndexLines, QStringList{"File:b.bin:39:x39"});
    EXPECT_EQ(Sync->DwnLoadCnt(), 1);
    EXPECT_EQ(IndexFile(), QByteArray("File:a.bin:38:38\r\nFile:b.bin:39:0\r\n"));
}

TEST_F(WebSync, FailedConnectSaysWhyAndKeepsTheIndexFile) {
    Server.Put("a.bin", "a");
    WriteAll(Local("_FileStructure1.idx"), "File:a.bin:38:38\r\n");
    Set({{"always401", true}}); // refused even after a fresh authorisation
    const TConnectResult r = Connect();
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.UserText.isEmpty());
    EXPECT_TRUE(r.ConnLbl.startsWith("Not connected: ")) << r.ConnLbl.toStdString();
    EXPECT_FALSE(Sync->Ready());
    // A failed connect leaves the index byte for byte, disables the download button and leaves a
    // download run nothing to fetch.
    EXPECT_EQ(IndexFile(), QByteArray("File:a.bin:38:38\r\n"));
    EXPECT_FALSE(Sync->DownloadButtonEnabled());
    const TDownloadRunResult run = Sync->DownloadAll();
    EXPECT_FALSE(run.Ok);
    EXPECT_EQ(run.Message, QStringLiteral("No Files Downloaded"));

    // An empty documents path fails Connect with its own message.
    TWebSync noDocs(*Client, {QString(), "\\Zentrivo\\", "_FileStructure1.idx"});
    const TConnectResult n = noDocs.Connect();
    EXPECT_EQ(n.UserText, QStringLiteral("Could not find My Documents folder location."));
}

TEST_F(WebSync, NoSecondRequestStartsInsideATransfer) {
    Server.Put("a.bin", QByteArray(100000, 'a'));
    TConnectResult inner;
    TWebEvents ev;
    // The handler tries a nested Connect during the outer connect's transfer; it must be refused
    // with the busy message instead of starting a second request.
    ev.Progress = [&](qint64, qint64) {
        if (inner.Ok && inner.UserText.isEmpty())
            inner = Sync->Connect();
    };
    ASSERT_TRUE(Sync->Connect(ev).Ok);
    EXPECT_EQ(inner.UserText, QStringLiteral("A web transfer is already running."));
    TDownloadRunResult innerRun;
    // The same guard holds for a nested DownloadAll started from the download's progress.
    ev.Progress = [&](qint64, qint64) {
        if (innerRun.UserText.isEmpty())
            innerRun = Sync->DownloadAll();
    };
    EXPECT_TRUE(Sync->DownloadAll(ev).Ok);
    EXPECT_EQ(innerRun.UserText, QStringLiteral("A web transfer is already running."));
    // The client's own handler is back as it was.
    EXPECT_FALSE(bool(Client->OnDownloadProgress));
}

// A listing that is not the JSON the store's protocol describes stops the sync at that
// folder; the index file stays byte for byte, so the next good sync fetches nothing twice.
TEST_F(WebSync, BrokenListingsStopTheSyncAndLeaveTheIndexAsItWas) {
    PublishTree();
    const QByteArray index = "Dir:K310_bin:38:0\r\nFile:app.kfwf:597:597\r\n";
    // Each kind makes the server send one malformed listing for the given folder, first at the
    // root and then at K310_bin, so a fault found deeper in the walk also changes nothing.
    const char* const kinds[] = {"truncated",
                                 "html",
                                 "deep",
                                 "not_object",
                                 "contents_not_array",
                                 "entry_not_object",
                                 "folder_without_contents",
                                 "status_204"};
    for (const char* folder : {"/", "/K310_bin"}) {
        for (const char* kind : kinds) {
            SCOPED_TRACE(std::string(folder) + " " + kind);
            WriteAll(Local("_FileStructure1.idx"), index);
            Set({{"listing_fault", QJsonObject{{"folder", folder}, {"kind", kind}}}});
            const TConnectResult r = Connect();
            EXPECT_FALSE(r.Ok);
            EXPECT_TRUE(
                r.UserText.contains(QStringLiteral("listing of %1 is not valid").arg(folder)))
                << r.UserText.toStdString();
            EXPECT_TRUE(r.ConnLbl.startsWith("Not connected: ")) << r.ConnLbl.toStdString();
            EXPECT_FALSE(Sync->Ready());
            EXPECT_EQ(Sync->DwnLoadCnt(), 0);
            // Not Ready, nothing to download and the index unchanged: the sync is all or nothing.
            EXPECT_EQ(IndexFile(), index);
        }
    }
    // Mended, the same store syncs: an empty "contents" stays an empty folder.
    Set({{"listing_fault", QJsonValue()}});
    const TConnectResult r = Connect();
    ASSERT_TRUE(r.Ok) << r.UserText.toStdString();
    // Once mended, the folder "empty" comes first and all nine tree entries are listed.
    EXPECT_TRUE(Sync->ListingLines().first().startsWith("Dir:empty:"));
    EXPECT_EQ(Sync->ListingLines().size(), 9);
}

// One answer carries at most the entries the request asked for.
TEST_F(WebSync, AListingLongerThanItsFileLimitIsRefused) {
    Server.Mkdir("big");
    // 25001 entries in /big, one more than the file_limit of 25000 that each listing request asks
    // for.
    Server.Command({{"cmd", "many"}, {"folder", "/big"}, {"count", 25001}});
    WriteAll(Local("_FileStructure1.idx"), "File:a.bin:1:1\r\n");
    const TConnectResult r = Connect();
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.UserText.contains("listing of /big is not valid")) << r.UserText.toStdString();
    EXPECT_TRUE(r.UserText.contains("25001 entries, more than the 25000 asked for"))
        << r.UserText.toStdString();
    EXPECT_EQ(IndexFile(), QByteArray("File:a.bin:1:1\r\n"));
    // Each metadata request carries the limit as its first query parameter.
    for (const QJsonObject& q : Server.Requests("/1/metadata/"))
        EXPECT_TRUE(q.value("query").toString().startsWith("file_limit=25000&"));
}

// Walking a listing of n entries costs O(n): 100,000 entries in one answer (the limit
// raised for the test) are walked entry by entry in well under a second even unoptimised,
// where a lookup per step would take many seconds. Speed itself: bench/web_listing_bench.
TEST_F(WebSync, AHundredThousandEntriesAreWalkedInLinearTime) {
    Server.Mkdir("big");
    Server.Command({{"cmd", "many"}, {"folder", "/big"}, {"count", 100000}});
    // Raising the client's file limit lets one answer hold all 100000 entries.
    Client->SetFileLimit(100000);
    TDFileInfo* f = nullptr;
    // FindFirst returns 0 and sets f to the first entry, so n starts at 1; FindNext returns
    // nonzero once no entry is left, and f still points at the last one, f099999.bin.
    ASSERT_EQ(Client->FindFirst(f, QStringLiteral("/big")), 0);
    QElapsedTimer clock;
    clock.start();
    int n = 1;
    while (Client->FindNext(f) == 0)
        ++n;
    EXPECT_EQ(n, 100000);
    EXPECT_LT(clock.elapsed(), 3000) << "walking the listing took " << clock.elapsed() << " ms";
    EXPECT_EQ(ExtractUrlFileName(f->Path()), QStringLiteral("f099999.bin"));

    clock.restart();
    const TConnectResult r = Connect();
    ASSERT_TRUE(r.Ok) << r.UserText.toStdString();
    // All 100000 files count on a first connect.
    EXPECT_EQ(Sync->DwnLoadCnt(), 100000);
    EXPECT_LT(clock.elapsed(), 60000) << "the whole sync took " << clock.elapsed() << " ms";
}

// One sync holds a bounded number of entries and bytes of listings; past either it stops
// with a clear error and changes nothing.
TEST_F(WebSync, AWalkPastItsBoundsStopsAndChangesNothing) {
    // Three folders of 400 entries, 1200 in all, pass the bound of 1000 while /c is walked; in the
    // byte case the listings together pass 30000 bytes.
    for (const char* d : {"a", "b", "c"}) {
        Server.Mkdir(d);
        Server.Command({{"cmd", "many"}, {"folder", QStringLiteral("/") + d}, {"count", 400}});
    }
    const struct {
        const char* Name;
        qint64 MaxEntries, MaxBytes;
        const char* Text;
    } cases[] = {
        {"entries", 1000, qint64(1) << 30, "hold more than 1000 entries (stopped at /c)"},
        {"bytes", 1000000, 30000, "larger than 30000 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteAll(Local("_FileStructure1.idx"), "File:a.bin:1:1\r\n");
        TWebSyncSettings settings{Docs.path(), QStringLiteral("\\Zentrivo\\"),
                                  QStringLiteral("_FileStructure1.idx")};
        // The bounds are set per case on a fresh TWebSync; the bound not under test is set high
        // enough not to trigger.
        settings.MaxEntries = c.MaxEntries;
        settings.MaxListingBytes = c.MaxBytes;
        TWebSync sync(*Client, settings);
        const TConnectResult r = sync.Connect();
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.UserText.contains(QString::fromUtf8(c.Text))) << r.UserText.toStdString();
        EXPECT_EQ(IndexFile(), QByteArray("File:a.bin:1:1\r\n"));
    }
}

// A body longer than the file's listed size never reaches the disk beyond it.
TEST_F(WebSync, ABodyLongerThanListedIsStoppedAtTheListedSize) {
    // The server adds 20 MiB beyond a.kfwf's 1000 listed bytes, once with its length and once
    // chunked.
    const qint64 listed = 1000, extra = 20 * 1024 * 1024;
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with its length");
        Server.Put("K310_bin/a.kfwf", QByteArray(int(listed), 'a'));
        Server.Put("K310_bin/b.kfwf", "b");
        Set({{"oversize", QJsonObject{{"/K310_bin/a.kfwf", extra}}},
             {"oversize_chunked", chunked}});
        QFile::remove(Local("_FileStructure1.idx"));
        ASSERT_TRUE(Connect().Ok);
        qint64 largest = 0;
        TWebEvents ev;
        // At each progress step the largest file under the product folder is measured; it must
        // never pass the listed size by more than 64 KiB, so writing stops near the listed length
        // instead of taking in the extra 20 MiB.
        ev.Progress = [&](qint64, qint64) {
            QDirIterator it(Product(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                largest = qMax(largest, QFileInfo(it.next()).size());
        };
        const TDownloadRunResult run = Sync->DownloadAll(ev);
        EXPECT_LE(largest, listed + 65536);
        ASSERT_EQ(run.Failed.size(), 1) << run.UserText.toStdString();
        EXPECT_TRUE(run.Failed[0].contains("more than the 1000 bytes listed"))
            << run.Failed[0].toStdString();
        EXPECT_EQ(run.Downloaded, 1); // the run goes on with the next file
        // The too-long file is not kept at all, b.kfwf still downloads and a.kfwf keeps counting.
        EXPECT_FALSE(QFileInfo::exists(Local("K310_bin/a.kfwf")));
        EXPECT_EQ(ReadAll(Local("K310_bin/b.kfwf")), QByteArray("b"));
        EXPECT_EQ(Sync->DwnLoadCnt(), 1);
        // Removing the folder here and the index at the next pass's start makes both files due
        // again.
        QDir(Local("K310_bin")).removeRecursively();
    }
}

// Published files that would land on one local file: neither is fetched, the run names
// both and the local file, and they keep counting until the store is mended.
TEST_F(WebSync, FilesLandingOnTheSameLocalFileAreNeitherDownloaded) {
    // K310/app.bin and Old/K310/app.bin both map to Zentrivo/K310/app.bin, because only the
    // immediate parent folder is kept.
    Server.Put("K310/app.bin", "current");
    Server.Put("Old/K310/app.bin", "2019");
    Server.Put("P310/app.bin", "other family");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const TConnectResult r = Connect();
        ASSERT_TRUE(r.Ok) << r.UserText.toStdString();
        ASSERT_EQ(r.Skipped.size(), 2) << r.Skipped.join('\n').toStdString();
        const QString local = QDir::toNativeSeparators(Local("K310/app.bin"));
        EXPECT_TRUE(r.Skipped[0].startsWith("/K310/app.bin: lands on the same local file " + local +
                                            " as /Old/K310/app.bin"))
            << r.Skipped[0].toStdString();
        EXPECT_TRUE(r.Skipped[1].startsWith("/Old/K310/app.bin: lands on the same local file " +
                                            local + " as /K310/app.bin"))
            << r.Skipped[1].toStdString();
        // On the first pass only P310/app.bin counts, the colliding pair being skipped; once it is
        // fetched nothing counts on the second pass.
        EXPECT_EQ(Sync->DwnLoadCnt(), pass == 0 ? 1 : 0);
        const QByteArray indexBefore = IndexFile();
        const TDownloadRunResult run = Sync->DownloadAll();
        EXPECT_FALSE(run.Ok);
        EXPECT_EQ(run.Skipped, r.Skipped);
        EXPECT_FALSE(QFileInfo::exists(Local("K310/app.bin")));
        EXPECT_EQ(ReadAll(Local("P310/app.bin")), QByteArray("other family"));
        // Both keep their local revision 0, so the next connect reports them again.
        const std::vector<tFileDataDropBox>& records = Sync->Published().FileRecord;
        // The seven records in walk order are K310, its app.bin, Old, Old/K310, its app.bin, P310
        // and its app.bin.
        ASSERT_EQ(records.size(), 7u);
        EXPECT_EQ(records[1].LocalIndx, 0u); // /K310/app.bin
        EXPECT_EQ(records[4].LocalIndx, 0u); // /Old/K310/app.bin
        // On the first pass only P310/app.bin's record moves off local 0; the second pass changes
        // no local revision.
        EXPECT_EQ(IndexFile().count(":0\r\n"), indexBefore.count(":0\r\n") - (pass == 0 ? 1 : 0));
    }
}

// The temporary name of a download fits the file system whatever the target's length.
TEST_F(WebSync, ANameOf253BytesDownloads) {
    // 249 letters plus ".bin" make 253 bytes; the download must still go through and leave only
    // the final name in the folder.
    const QString name = QString(249, QLatin1Char('n')) + QStringLiteral(".bin");
    ASSERT_EQ(name.toUtf8().size(), 253);
    Server.Put("K310_bin/" + name, "long name");
    ASSERT_TRUE(Connect().Ok);
    const TDownloadRunResult run = Sync->DownloadAll();
    EXPECT_TRUE(run.Ok) << run.UserText.toStdString();
    EXPECT_EQ(ReadAll(Local("K310_bin/" + name)), QByteArray("long name"));
    EXPECT_EQ(Entries(Local("K310_bin")), QStringList{name});
    EXPECT_EQ(Sync->DwnLoadCnt(), 0);
}

// A pipe, a folder or a device in the index file's place is named and left alone: no
// hang, no endless read, nothing written.
TEST_F(WebSync, AnIndexThatIsNoRegularFileIsRefused) {
    Server.Put("a.bin", "a");
    const QString index = Local("_FileStructure1.idx");
    for (const char* kind : {"a pipe", "a folder", "a device"}) {
        SCOPED_TRACE(kind);
        if (!MakeNode(index, kind))
            continue; // a device node needs root
        // Connect must return rather than block on a pipe, name the native path and the node's
        // kind, and leave the node as it was.
        const TConnectResult r = Connect();
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.UserText.contains(QDir::toNativeSeparators(index)))
            << r.UserText.toStdString();
        EXPECT_TRUE(r.UserText.contains(
            QStringLiteral("is not a regular file (it is %1)").arg(QString::fromUtf8(kind))))
            << r.UserText.toStdString();
        EXPECT_FALSE(Sync->Ready());
        EXPECT_TRUE(IsNode(index, kind)); // still what it was
        // A folder has to be removed recursively; a pipe or device node is removed as a file.
        if (QFileInfo(index).isDir())
            QDir(index).removeRecursively();
        else
            QFile::remove(index);
    }
}

} // namespace
