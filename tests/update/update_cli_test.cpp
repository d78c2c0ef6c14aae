// zentrivo-tool update against the loopback FTP server.
#include "cli/run_tool.h"
#include "support/small_disk.h"
#include "update/update_fixture.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

// Each test gets a fresh temporary folder holding a publisher key pair, a source tree of two files
// to publish, a program folder with only the old executable, and a loopback FTP server serving the
// folder's server subfolder.
class ToolUpdate : public ::testing::Test {
protected:
    // Keys come first because Publish and Account read them; the server starts last on a root that
    // already exists, and the ASSERT ends the test at once if no port came up (Ok needs Port > 0).
    void SetUp() override {
        Key = MakeKey(Tmp.path(), "publisher");
        WriteAll(Src() + "/Zentrivo", "new program");
        WriteAll(Src() + "/lib/data.bin", QByteArray(3000, 'd'));
        WriteAll(Program() + "/Zentrivo", "old program");
        QDir().mkpath(Tmp.path() + "/server");
        Server.reset(new FtpServer(Tmp.path() + "/server"));
        ASSERT_TRUE(Server->Ok());
    }
    QString Src() const { return Tmp.path() + "/src"; }
    QString Program() const { return Tmp.path() + "/program"; }
    QStringList Account(const QString& publicKey) const {
        return {"--ftp",        Server->Host(), "--user",
                kFtpUser,       "--password",   kFtpPassword,
                "--public-key", publicKey,      "--current-version",
                "1.0.0.1"};
    }
    // Names both files by their paths below Src() and writes the signed update into the server
    // root's systemfw folder, where check and install in these tests find it.
    ToolResult Publish(const QString& version, const TestKey& key) {
        return RunTool({"update", "publish", "--version", version, "--key", key.PrivateFile,
                        "--out", Tmp.path() + "/server/systemfw", "--from", Src(), "Zentrivo",
                        "lib/data.bin"});
    }
    // Removed with all its contents when the fixture is destroyed, after each test.
    QTemporaryDir Tmp;
    TestKey Key;
    // Held by pointer so SetUp can create it once Tmp exists, and so a test can Stop it.
    std::unique_ptr<FtpServer> Server;
};

TEST_F(ToolUpdate, PublishCheckInstallThenCurrent) {
    const ToolResult p = Publish("1.0.0.2", Key);
    ASSERT_EQ(p.ExitCode, 0) << p.Err.toStdString();
    // The control file names each published file by the path given after --from.
    EXPECT_TRUE(ReadAll(Tmp.path() + "/server/systemfw/Zentrivo.INF").contains("lib/data.bin"));

    ToolResult r = RunTool(QStringList{"update", "check"} + Account(Key.PublicFile));
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("New Version Found - Download\n"));

    r = RunTool(QStringList{"update", "install", "--program-dir", Program()} +
                Account(Key.PublicFile));
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(ReadAll(Program() + "/Zentrivo"), QByteArray("new program"));
    EXPECT_EQ(ReadAll(Program() + "/lib/data.bin"), QByteArray(3000, 'd'));

    // The installed program is 1.0.0.2 now: nothing more to do.
    QStringList current = Account(Key.PublicFile);
    current.last() = "1.0.0.2";
    // An install with nothing newer to install still ends with exit code 0.
    r = RunTool(QStringList{"update", "install", "--program-dir", Program()} + current);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = RunTool(QStringList{"update", "check"} + current);
    EXPECT_EQ(r.Out, QStringLiteral("No New Version Found\n"));
}

// The server is stopped before the call, so the tool reports no connection with exit 1, not "No
// New Version Found".
TEST_F(ToolUpdate, NoServerIsNoConnection) {
    Server->Stop();
    const ToolResult r = RunTool(QStringList{"update", "check"} + Account(Key.PublicFile));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, QStringLiteral("No WebConnection - No Version Checked\n"));
}

TEST_F(ToolUpdate, ForeignSignatureIsAFailureAndNoUpdate) {
    // The release is signed with a second key, while the tool is given only the publisher's public
    // key.
    ASSERT_EQ(Publish("1.0.0.2", MakeKey(Tmp.path(), "intruder")).ExitCode, 0);
    // Taken before both runs, so the final compare shows that neither check nor install touched
    // the folder.
    const auto before = Snapshot(Program());
    // A failed check is no "No New Version Found": the window's words, and exit 1.
    ToolResult r = RunTool(QStringList{"update", "check"} + Account(Key.PublicFile));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, QStringLiteral("Update failed: The update is not signed by the publisher.\n"));
    EXPECT_TRUE(r.Err.contains("not signed")) << r.Err.toStdString();
    r = RunTool(QStringList{"update", "install", "--program-dir", Program()} +
                Account(Key.PublicFile));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("not signed")) << r.Err.toStdString();
    EXPECT_EQ(Snapshot(Program()), before);
}

// One install per program folder: a second one, started while the first downloads, is
// refused at once and leaves the first one's work alone; the first one completes.
TEST_F(ToolUpdate, ASecondInstallIntoTheSameFolderIsRefusedAtOnce) {
    ASSERT_EQ(Publish("1.0.0.2", Key).ExitCode, 0);
    // Only data.bin is delayed, by 3 s before its first byte, so the first install has staged
    // files but cannot finish.
    Server->Slow("data.bin", 3.0); // the first install is still downloading when the second starts
    const QStringList args =
        QStringList{"update", "install", "--program-dir", Program()} + Account(Key.PublicFile);
    // Started through QProcess rather than RunTool, so the test keeps running while the first
    // install works.
    QProcess first;
    first.start(QStringLiteral(ZENTRIVO_TOOL_PATH), args);
    ASSERT_TRUE(first.waitForStarted());
    const QString staging = Program() + "/.zentrivo-update/new";
    QElapsedTimer clock;
    clock.start();
    // Polls every 10 ms, for up to 8 s, until the staging folder exists, the sign that the first
    // install has begun downloading.
    while (!QFileInfo::exists(staging) && clock.elapsed() < 8000)
        QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(staging)) << "the first install never began";

    // This returns only when the second process has ended; the first one still running at that
    // point shows the refusal did not wait for it.
    const ToolResult second = RunTool(args);
    // Refused at once: the first one is still waiting for its slow download.
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(second.ExitCode, 1);
    EXPECT_TRUE(second.Err.contains("Another update is being installed into this program folder"))
        << second.Err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(staging)); // the first one's downloads are untouched

    // 30 s leaves room for the 3 s delay and the rest of the download.
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(ReadAll(Program() + "/Zentrivo"), QByteArray("new program"));
    EXPECT_EQ(ReadAll(Program() + "/lib/data.bin"), QByteArray(3000, 'd'));
    // A completed install removes its whole work folder, including staging.
    EXPECT_FALSE(QFileInfo::exists(Program() + "/.zentrivo-update"));
}

// A program folder the user may not write (here: as root, the tool runs as "nobody").
TEST_F(ToolUpdate, ProgramFolderThatCannotBeWrittenStaysAsItWas) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so nothing below runs on Windows.
    GTEST_SKIP() << "Unix permission bits: Windows guards a folder with access lists";
#endif
    ASSERT_EQ(Publish("1.0.0.2", Key).ExitCode, 0);
    // These Qt permission flags give the owner full access and group and others read and execute,
    // so a tool running as another user can still reach the program folder.
    QFile::setPermissions(Tmp.path(), QFileDevice::Permissions(0x7755));
    // No write bit for anyone, the owner included.
    QFile::setPermissions(Program(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadOther | QFileDevice::ExeOther |
                                         QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    // Readable by everyone, so the tool, even when run as another user, can load the key; the
    // failure must then come from the folder alone.
    QFile::setPermissions(Key.PublicFile, QFileDevice::Permissions(0x6444));
    const auto before = Snapshot(Program());
    QStringList args =
        QStringList{"update", "install", "--program-dir", Program()} + Account(Key.PublicFile);
    ToolResult r;
    // Root ignores permission bits. So when the test runs as root, setpriv starts the tool with
    // user and group 65534 and no extra groups; otherwise the current user, who lacks the write
    // bit, runs it.
    if (RunningAsRoot()) {
        QProcess p;
        p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                       QStringLiteral(ZENTRIVO_TOOL_PATH)} +
                               args);
        p.waitForFinished(60000);
        // Fills the same ToolResult that RunTool returns, so the checks below serve both paths.
        r = {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    } else {
        r = RunTool(args);
    }
    EXPECT_EQ(r.ExitCode, 1) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("cannot be written")) << r.Err.toStdString();
    // Write access is restored so the temporary folder can be removed. Snapshot records
    // permissions only for entries below the folder, so this does not change the compare.
    QFile::setPermissions(Program(), QFileDevice::Permissions(0x7700));
    EXPECT_EQ(Snapshot(Program()), before);
}

// A published file is named by its path below --from (the current folder when it is not
// given): a FILE elsewhere is refused by name and nothing is published.
TEST_F(ToolUpdate, PublishRefusesAFileOutsideFrom) {
    // Lies beside Src(), not below it.
    WriteAll(Tmp.path() + "/outside.bin", "elsewhere");
    const QString out = Tmp.path() + "/published";
    // The base command without --from or any files; each case appends its own.
    const QStringList publish{"update", "publish",       "--version", "1.0.0.2",
                              "--key",  Key.PrivateFile, "--out",     out};
    // Each case has the arguments to append, the tool's working folder (set only in the last
    // case), and the text its error must carry. The cases are an absolute path, a "../" path, a
    // path that climbs out through lib, the --from folder itself, and a "../" path from Src() with
    // no --from.
    const struct {
        QStringList Args;
        QString WorkDir;
        QString Says;
    } cases[] = {
        {{"--from", Src(), Tmp.path() + "/outside.bin"},
         {},
         Tmp.path() + "/outside.bin is outside"},
        {{"--from", Src(), "Zentrivo", "../outside.bin"}, {}, "../outside.bin is outside"},
        {{"--from", Src(), "lib/../../outside.bin"}, {}, "lib/../../outside.bin is outside"},
        {{"--from", Src(), Src()}, {}, Src() + " is outside"},
        {{"../outside.bin"}, Src(), "(the current folder; --from not given)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const ToolResult r = RunTool(publish + c.Args, c.WorkDir);
        // Exit code 2 is expected for a refused file name, where update failures in the other
        // tests give 1.
        EXPECT_EQ(r.ExitCode, 2);
        // The expected path is converted to native separators, so on Windows it matches the
        // backslashes the tool prints.
        EXPECT_TRUE(r.Err.contains(QDir::toNativeSeparators(c.Says)) &&
                    r.Err.contains("outside the --from folder") &&
                    r.Err.contains("path below --from"))
            << r.Err.toStdString();
        // Not even the --out folder may be created.
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    // With no --from, the same names relative to the working folder Src() are accepted.
    const ToolResult r = RunTool(publish + QStringList{"Zentrivo", "lib/data.bin"}, Src());
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(ReadAll(out + "/Zentrivo.INF").contains("lib/data.bin"));
}

} // namespace
