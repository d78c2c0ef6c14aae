/*
 * Runs the command-line tool's mail command through RunTool against the scripted SMTP test server,
 * then inspects what that server captured. Target() points the tool at the loopback TLS name, the
 * server's port and its generated CA file, so each send goes through STARTTLS with the compiled
 * deployment's account. Tests check exit codes, output and error text, and the parsed message: 0
 * on success, 1 when sending fails, 2 for bad usage.
 */
#include "cli/run_tool.h"
#include "platform/version_info.h"
#include "smtp_fixture.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class MailCliTest : public ::testing::Test {
protected:
    // A server that failed to start has Port 0; stopping here keeps every test from failing later
    // with a confusing connect error.
    void SetUp() override { ASSERT_TRUE(Server.Ok()); }
    QStringList Target() const {
        return {QStringLiteral("--smtp"),
                TlsLoopbackName() + QStringLiteral(":%1").arg(Server.Port),
                QStringLiteral("--ca-file"), Server.CaFile()};
    }
    SmtpServer Server;
    QTemporaryDir Files;
};

TEST_F(MailCliTest, SendsTheFilesToTheChosenRecipients) {
    WriteAll(Files.filePath("a.cmdf"), "AAAA");
    WriteAll(Files.filePath("b.txt"), "bb");
    // --to takes 1-based recipient numbers, so "1,3" picks the deployment's first and third
    // recipients, checked against rcpt_tos below.
    const ToolResult r =
        RunTool(QStringList{"mail", "--to", "1,3", "--note", "Kran 12"} + Target() +
                QStringList{Files.filePath("a.cmdf"), Files.filePath("b.txt")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Status: Starting TLS encryption.")));
    EXPECT_TRUE(r.Out.endsWith(QStringLiteral("Mail sent to Maren, Pim\n"))) << r.Out.toStdString();

    const QJsonArray got = Server.Messages();
    ASSERT_EQ(got.size(), 1);
    const TDeployment& d = TDeployment::Compiled();
    EXPECT_EQ(got[0].toObject()["rcpt_tos"].toArray(),
              QJsonArray({d.MailRecipients[0].Address, d.MailRecipients[2].Address}));
    const QJsonObject p = got[0].toObject()["parsed"].toObject();
    EXPECT_EQ(p["headers"].toObject()["Subject"].toString(),
              QStringLiteral("Captured Data via Zentrivo - [V") +
                  TVersionInfo::Program().FileVersion + QStringLiteral("]"));
    const QJsonArray parts = p["parts"].toArray();
    ASSERT_EQ(parts.size(), 3);
    // The body lists the files by name in argument order, followed by the note with CR LF line
    // ends.
    EXPECT_TRUE(B64(parts[0].toObject()["data"])
                    .startsWith("Attachment List :-\r\na.cmdf\r\nb.txt\r\n\r\n\r\nKran 12\r\n"));
    EXPECT_EQ(B64(parts[1].toObject()["data"]), QByteArray("AAAA"));
    EXPECT_EQ(B64(parts[2].toObject()["data"]), QByteArray("bb"));
}

TEST_F(MailCliTest, WithoutFilesTheBodySaysSo) {
    const ToolResult r = RunTool(QStringList{"mail", "--to", "2"} + Target());
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QJsonArray got = Server.Messages();
    ASSERT_EQ(got.size(), 1);
    const QJsonArray parts = got[0].toObject()["parsed"].toObject()["parts"].toArray();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_TRUE(B64(parts[0].toObject()["data"]).startsWith("No File selected as Attachment\r\n"));
}

TEST_F(MailCliTest, FailuresAndBadUsage) {
    const struct {
        QStringList Args;
        int Exit;
        const char* Err;
    } cases[] = {
        {QStringList{"mail", "--to", "1"} + Target() + QStringList{Files.filePath("none.txt")}, 1,
         "The file none.txt cannot be read"},
        {{"mail", "--to", "1", "--smtp", "127.0.0.1:1"}, 1, "Could not connect"},
        {{"mail"}, 2, "--to N[,N...] is required: the recipients 1, 2 and 3"},
        {{"mail", "--to", "4"}, 2, "--to takes recipients 1, 2 or 3"},
        {{"mail", "--to", "1", "--smtp", "nohost"}, 2, "--smtp needs HOST:PORT"},
    };
    for (const auto& c : cases) {
        const ToolResult r = RunTool(c.Args);
        EXPECT_EQ(r.ExitCode, c.Exit) << c.Args.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.Err))) << r.Err.toStdString();
    }
    // No case may deliver anything, including the one with a valid target but an unreadable file.
    EXPECT_EQ(Server.Messages().size(), 0);
}

TEST(ToolVersionTest, PrintsTheFileVersion) {
    const ToolResult r = RunTool({QStringLiteral("--version")});
    EXPECT_EQ(r.ExitCode, 0);
    // The version the mail subject carries, on the first line.
    EXPECT_EQ(r.Out.section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("zentrivo-tool ") + TVersionInfo::Program().FileVersion);
}

} // namespace
