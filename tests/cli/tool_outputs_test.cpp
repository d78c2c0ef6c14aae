#include "cli/run_tool.h"
#include "formats/format_fixtures.h"
#include "support/small_disk.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// What the tool's converters do when their output cannot be written: a full disk, a device
// node or a pipe under the output name. Each must fail with rc 1 and the reason, and leave
// what was there as it was.

namespace {

const QByteArray kOld = "the user's older output\n";

// Intel HEX text for `data` at 08000000, as the converter reads it.
QByteArray HexText(const QByteArray& data) {
    QByteArray t = ":0400000508000000EF\r\n:020000040800F2\r\n";
    for (int at = 0; at < data.size(); at += 16)
        t += fx::Record(0, uint16_t(at), data.mid(at, 16)) + "\r\n";
    return t + ":00000001FF\r\n";
}

struct TWriter {
    const char* Name;
    QStringList Args; // IN then the command; OUT is appended
    QByteArray Input;
};

std::vector<TWriter> Writers() {
    const QByteArray big = fx::Counting(40000);
    const QByteArray bigContainer = fx::Container({{0x08000000, big}});
    return {
        {"to-hex small", {"to-hex"}, fx::SmallContainer()},
        {"to-hex large", {"to-hex"}, bigContainer},
        {"to-dfu small", {"to-dfu"}, fx::SmallImageText()},
        {"to-dfu large", {"to-dfu"}, HexText(big)},
        {"stick-image small", {"stick-image", "--serial", "7"}, fx::SmallContainer()},
        {"stick-image large", {"stick-image", "--serial", "7"}, bigContainer},
    };
}

ToolResult RunWriter(const TWriter& w, const QString& in, const QString& out) {
    QStringList args = w.Args;
    args.insert(1, in);
    args.insert(2, out);
    return RunTool(args);
}

TEST(ToolOutputs, EveryWriterWorksOnAnOrdinaryFolder) {
    QTemporaryDir dir;
    for (const TWriter& w : Writers()) {
        SCOPED_TRACE(w.Name);
        const QString in = dir.filePath(QStringLiteral("in"));
        const QString out = dir.filePath(QStringLiteral("out"));
        WriteAll(in, w.Input);
        WriteAll(out, kOld);
        const ToolResult r = RunWriter(w, in, out);
        EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        EXPECT_NE(ReadAll(out), kOld);
        EXPECT_GT(QFileInfo(out).size(), 50);
    }
}

TEST(ToolOutputs, FullDiskFailsWithTheReasonAndKeepsTheOldOutput) {
    for (const TWriter& w : Writers()) {
        SCOPED_TRACE(w.Name);
        TSmallDisk disk(64);
        SKIP_UNLESS_MOUNTED(disk);
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in"));
        WriteAll(in, w.Input);
        const QString out = disk.FilePath(QStringLiteral("out"));
        WriteAll(out, kOld);
        // Small outputs meet a disk with no room left; large ones get some of the way.
        ASSERT_TRUE(disk.Fill(QByteArray(w.Name).endsWith("large") ? 16 * 1024 : 0));
        const QStringList before = Entries(disk.Path());
        const ToolResult r = RunWriter(w, in, out);
        EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains(QStringLiteral("No space left on device")))
            << r.Err.toStdString();
        EXPECT_EQ(ReadAll(out), kOld);
        EXPECT_EQ(Entries(disk.Path()), before);
    }
}

TEST(ToolOutputs, DeviceNodeOrPipeAsOutputIsRefusedAndLeftAsItIs) {
    for (const TWriter& w : Writers()) {
        for (const bool device : {false, true}) {
            SCOPED_TRACE(testing::Message() << w.Name << (device ? " device" : " pipe"));
            if (device && ::geteuid() != 0)
                continue; // making a device node needs root; the pipe shows the same
            QTemporaryDir dir;
            const QString in = dir.filePath(QStringLiteral("in"));
            WriteAll(in, w.Input);
            // A private null device in the test's folder, never the machine's own.
            const QString out = dir.filePath(QStringLiteral("node"));
            const QByteArray name = QFile::encodeName(out);
            ASSERT_EQ(device ? ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3))
                             : ::mkfifo(name.constData(), 0666),
                      0);
            const ToolResult r = RunWriter(w, in, out);
            EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
            EXPECT_TRUE(r.Err.contains(QStringLiteral("not a regular file")))
                << r.Err.toStdString();
            struct stat st;
            ASSERT_EQ(::lstat(name.constData(), &st), 0);
            EXPECT_TRUE(device ? S_ISCHR(st.st_mode) : S_ISFIFO(st.st_mode));
            EXPECT_EQ(Entries(dir.path()), (QStringList{"in", "node"}));
        }
    }
}

// Reading the input and then replacing it with the result would lose the user's file.
TEST(ToolOutputs, OutputNamingTheInputIsRefused) {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in"));
    QDir().mkpath(dir.filePath(QStringLiteral("sub")));
    for (const TWriter& w : Writers()) {
        SCOPED_TRACE(w.Name);
        WriteAll(in, w.Input);
        for (const QString& out : {in, dir.filePath(QStringLiteral("sub/../in"))}) {
            const ToolResult r = RunWriter(w, in, out);
            EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
            EXPECT_TRUE(r.Err.contains(QStringLiteral("would replace the input")))
                << r.Err.toStdString();
            EXPECT_EQ(ReadAll(in), w.Input);
        }
    }
}

} // namespace
