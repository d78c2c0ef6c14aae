#include "cli/run_tool.h"
#include "platform/version_info.h"

#include <gtest/gtest.h>

TEST(ToolVersion, PrintsTheFileVersionAndBuildDate) {
    const VersionInfo v = VersionInfo::Program();
    for (const char* flag : {"--version", "-V"}) {
        const ToolResult r = RunTool({QString::fromLatin1(flag)});
        EXPECT_EQ(r.ExitCode, 0) << flag;
        EXPECT_EQ(
            r.Out,
            QStringLiteral("zentrivo-tool %1\nbuilt %2\n").arg(v.FileVersion, v.CommentsText));
    }
}

TEST(ToolHelp, ListsEveryCommandAndEachCommandHasItsOwnHelp) {
    const QStringList commands = {"catalogue",   "list",   "sticks", "write", "wipe",
                                  "stick-image", "to-hex", "to-dfu", "check", "info",
                                  "web",         "mail",   "update"};
    for (const char* flag : {"--help", "-h"}) {
        const ToolResult r = RunTool({QString::fromLatin1(flag)});
        EXPECT_EQ(r.ExitCode, 0) << flag;
        EXPECT_TRUE(r.Out.startsWith(QStringLiteral("usage: zentrivo-tool COMMAND")));
        for (const QString& c : commands)
            EXPECT_TRUE(r.Out.contains(QStringLiteral("\n  %1").arg(c))) << c.toStdString();
    }
    for (const QString& c : commands) {
        // Help wins over arguments that would otherwise be a usage error or real work.
        const ToolResult r = RunTool({c, QStringLiteral("--no-such-option"), QStringLiteral("-h")});
        EXPECT_EQ(r.ExitCode, 0) << c.toStdString() << r.Err.toStdString();
        const QStringList lines = r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << r.Out.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("usage: zentrivo-tool ") + c));
        EXPECT_FALSE(lines[1].isEmpty());
    }
    const ToolResult web = RunTool({QStringLiteral("web"), QStringLiteral("--help")});
    EXPECT_EQ(web.ExitCode, 0);
    EXPECT_TRUE(web.Out.contains(QStringLiteral("web get PATH OUT")));
}
