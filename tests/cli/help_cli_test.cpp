/*
 * Runs the built tool through RunTool and compares its version and help output with the texts the
 * cli library builds itself (OverviewHelp, CommandHelp, FullHelp). It then checks that the README
 * and the man page in the source tree carry that same help. Every command in cli::Commands() is
 * asked for help with an unknown option beside -h, so the parser must honour help before it
 * rejects options. The README and man-page cases read files under ZENTRIVO_SOURCE_DIR and are
 * skipped in Windows builds.
 */
#include "cli/command.h"
#include "cli/run_tool.h"
#include "platform/version_info.h"
#include "support/test_files.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(ToolVersion, PrintsTheFileVersionAndBuildDate) {
    // Program() supplies the expected values, so the test follows whatever version is built; only
    // the two-line layout is fixed here.
    const TVersionInfo v = TVersionInfo::Program();
    // Both spellings must give exit 0 and the same text.
    for (const char* flag : {"--version", "-V"}) {
        const ToolResult r = RunTool({QString::fromLatin1(flag)});
        EXPECT_EQ(r.ExitCode, 0) << flag;
        EXPECT_EQ(
            r.Out,
            QStringLiteral("zentrivo-tool %1\nbuilt %2\n").arg(v.FileVersion, v.CommentsText));
    }
}

TEST(ToolHelp, ListsEveryCommandAndEachCommandHasItsOwnHelp) {
    // A fixed list kept apart from cli::Commands(), so the overview is checked against names the
    // test itself knows.
    const QStringList commands = {"catalogue",      "list",           "sticks",  "write",
                                  "wipe",           "stick-image",    "to-hex",  "to-dfu",
                                  "check",          "info",           "web ls",  "web get",
                                  "web account",    "web sync",       "mail",    "update check",
                                  "update install", "update publish", "history", "stick-report"};
    for (const char* flag : {"--help", "-h"}) {
        const ToolResult r = RunTool({QString::fromLatin1(flag)});
        EXPECT_EQ(r.ExitCode, 0) << flag;
        EXPECT_EQ(r.Out, cli::OverviewHelp());
        EXPECT_TRUE(r.Out.startsWith(QStringLiteral("usage: zentrivo-tool COMMAND")));
        // Each name must open an indented line (newline and two spaces), so a name that appears
        // only inside another description does not count.
        for (const QString& c : commands)
            EXPECT_TRUE(r.Out.contains(QStringLiteral("\n  %1").arg(c))) << c.toStdString();
    }
    for (const cli::TCommand& c : cli::Commands()) {
        // Help wins over arguments that would otherwise be a usage error or real work.
        const ToolResult r = RunTool(c.Name.split(' ') + QStringList{"--no-such-option", "-h"});
        EXPECT_EQ(r.ExitCode, 0) << c.Name.toStdString() << r.Err.toStdString();
        EXPECT_EQ(r.Out, cli::CommandHelp(c));
    }
    // The bare group name with --help is expected to show the usage of its subcommands, at least
    // get and sync.
    const ToolResult web = RunTool({QStringLiteral("web"), QStringLiteral("--help")});
    EXPECT_EQ(web.ExitCode, 0);
    EXPECT_TRUE(web.Out.contains(QStringLiteral("usage: zentrivo-tool web get")));
    EXPECT_TRUE(web.Out.contains(QStringLiteral("usage: zentrivo-tool web sync")));
}

// The README's reference is the tool's own --help-all, so it cannot drift from the parser.
TEST(ToolHelp, ReadmeHoldsTheToolsOwnHelp) {
#ifdef _WIN32
    GTEST_SKIP() << "the Linux build checks the source files";
#endif
    const ToolResult r = RunTool({QStringLiteral("--help-all")});
    ASSERT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, cli::FullHelp());
    const QString readme = QString::fromUtf8(ReadAll(ZENTRIVO_SOURCE_DIR "/README.md"));
    const QString begin = QStringLiteral("<!-- BEGIN zentrivo-tool --help-all -->\n```text\n");
    const QString end = QStringLiteral("```\n<!-- END zentrivo-tool --help-all -->");
    const qsizetype a = readme.indexOf(begin);
    const qsizetype b = readme.indexOf(end);
    // b > a also rejects an end marker that comes before the begin marker; the text between them
    // must match --help-all exactly.
    ASSERT_TRUE(a >= 0 && b > a) << "README.md lacks the marked tool reference";
    EXPECT_EQ(readme.mid(a + begin.size(), b - a - begin.size()).toStdString(), r.Out.toStdString())
        << "README.md's tool reference differs from zentrivo-tool --help-all; run "
           "scripts/readme-help build";
}

// The man page names every command, every option and every exit status the tool has.
TEST(ToolHelp, ManPageNamesEveryCommand) {
#ifdef _WIN32
    GTEST_SKIP() << "the Linux build checks the source files";
#endif
    QString man = QString::fromUtf8(ReadAll(ZENTRIVO_SOURCE_DIR "/packaging/zentrivo-tool.1"));
    // Strips the troff font escapes \fB, \fI, \fR and \fP and turns \- into a plain hyphen, so
    // command and option names read as the parser spells them.
    man.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    man.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    for (const cli::TCommand& c : cli::Commands()) {
        EXPECT_TRUE(man.contains(c.Name)) << c.Name.toStdString();
        for (const cli::TOption& o : c.Options)
            EXPECT_TRUE(man.contains("--" + o.Name))
                << c.Name.toStdString() << " --" << o.Name.toStdString();
    }
    // Each status must appear as a bold line after the EXIT STATUS heading; searching from that
    // heading keeps an earlier occurrence from counting.
    const qsizetype exit = man.indexOf(QStringLiteral(".SH EXIT STATUS"));
    ASSERT_GE(exit, 0);
    for (const char* status : {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n"})
        EXPECT_GT(man.indexOf(QString::fromLatin1(status), exit), exit) << status;
}

} // namespace
