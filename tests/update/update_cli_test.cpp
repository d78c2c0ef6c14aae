// zentrivo-tool update against the loopback FTP server.
#include "cli/run_tool.h"
#include "update/update_fixture.h"

#include <unistd.h>

namespace {

class ToolUpdate : public ::testing::Test {
protected:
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
    ToolResult Publish(const QString& version, const TestKey& key) {
        return RunTool({"update", "publish", "--version", version, "--key", key.PrivateFile,
                        "--out", Tmp.path() + "/server/systemfw", "--from", Src(), "Zentrivo",
                        "lib/data.bin"});
    }
    QTemporaryDir Tmp;
    TestKey Key;
    std::unique_ptr<FtpServer> Server;
};

TEST_F(ToolUpdate, PublishCheckInstallThenCurrent) {
    const ToolResult p = Publish("1.0.0.2", Key);
    ASSERT_EQ(p.ExitCode, 0) << p.Err.toStdString();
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
    r = RunTool(QStringList{"update", "install", "--program-dir", Program()} + current);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = RunTool(QStringList{"update", "check"} + current);
    EXPECT_EQ(r.Out, QStringLiteral("No New Version Found\n"));
}

TEST_F(ToolUpdate, NoServerIsNoConnection) {
    Server->Stop();
    const ToolResult r = RunTool(QStringList{"update", "check"} + Account(Key.PublicFile));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Out, QStringLiteral("No WebConnection - No Version Checked\n"));
}

TEST_F(ToolUpdate, ForeignSignatureIsAFailureAndNoUpdate) {
    ASSERT_EQ(Publish("1.0.0.2", MakeKey(Tmp.path(), "intruder")).ExitCode, 0);
    const auto before = Snapshot(Program());
    ToolResult r = RunTool(QStringList{"update", "check"} + Account(Key.PublicFile));
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, QStringLiteral("No New Version Found\n"));
    EXPECT_TRUE(r.Err.contains("not signed")) << r.Err.toStdString();
    r = RunTool(QStringList{"update", "install", "--program-dir", Program()} +
                Account(Key.PublicFile));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("not signed")) << r.Err.toStdString();
    EXPECT_EQ(Snapshot(Program()), before);
}

// A program folder the user may not write (here: as root, the tool runs as "nobody").
TEST_F(ToolUpdate, ProgramFolderThatCannotBeWrittenStaysAsItWas) {
    ASSERT_EQ(Publish("1.0.0.2", Key).ExitCode, 0);
    QFile::setPermissions(Tmp.path(), QFileDevice::Permissions(0x7755));
    QFile::setPermissions(Program(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadOther | QFileDevice::ExeOther |
                                         QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    QFile::setPermissions(Key.PublicFile, QFileDevice::Permissions(0x6444));
    const auto before = Snapshot(Program());
    QStringList args =
        QStringList{"update", "install", "--program-dir", Program()} + Account(Key.PublicFile);
    ToolResult r;
    if (geteuid() == 0) {
        QProcess p;
        p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                       QStringLiteral(ZENTRIVO_TOOL_PATH)} +
                               args);
        p.waitForFinished(60000);
        r = {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    } else {
        r = RunTool(args);
    }
    EXPECT_EQ(r.ExitCode, 1) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("cannot be written")) << r.Err.toStdString();
    QFile::setPermissions(Program(), QFileDevice::Permissions(0x7700));
    EXPECT_EQ(Snapshot(Program()), before);
}

// A published file is named by its path below --from (the current folder when it is not
// given): a FILE elsewhere is refused by name and nothing is published.
TEST_F(ToolUpdate, PublishRefusesAFileOutsideFrom) {
    WriteAll(Tmp.path() + "/outside.bin", "elsewhere");
    const QString out = Tmp.path() + "/published";
    const QStringList publish{"update", "publish",       "--version", "1.0.0.2",
                              "--key",  Key.PrivateFile, "--out",     out};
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
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_TRUE(r.Err.contains(c.Says) && r.Err.contains("outside the --from folder") &&
                    r.Err.contains("path below --from"))
            << r.Err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    const ToolResult r = RunTool(publish + QStringList{"Zentrivo", "lib/data.bin"}, Src());
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(ReadAll(out + "/Zentrivo.INF").contains("lib/data.bin"));
}

} // namespace
