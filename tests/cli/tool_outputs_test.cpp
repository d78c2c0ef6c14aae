#include "cli/run_tool.h"
#include "formats/format_fixtures.h"
#include "support/small_disk.h"
#include "support/special_files.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    if (!HaveSpecialFiles())
        GTEST_SKIP() << kNoSpecialFiles;
    for (const TWriter& w : Writers()) {
        for (const bool device : {false, true}) {
            SCOPED_TRACE(testing::Message() << w.Name << (device ? " device" : " pipe"));
            if (device && !RunningAsRoot())
                continue; // making a device node needs root; the pipe shows the same
            QTemporaryDir dir;
            const QString in = dir.filePath(QStringLiteral("in"));
            WriteAll(in, w.Input);
            // A private null device in the test's folder, never the machine's own.
            const QString out = dir.filePath(QStringLiteral("node"));
            ASSERT_TRUE(device ? MakeNullDevice(out) : MakeFifo(out));
            const ToolResult r = RunWriter(w, in, out);
            EXPECT_EQ(r.ExitCode, 1) << r.Err.toStdString();
            EXPECT_TRUE(r.Err.contains(QStringLiteral("not a regular file")))
                << r.Err.toStdString();
            EXPECT_TRUE(device ? IsCharDevice(out) : IsFifo(out));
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

// to-hex makes an image only from a container that passes the stick's check; the rest exits 1
// with the reason and writes nothing.
TEST(ToolInputs, ToHexRefusesWhatIsNoContainer) {
    QByteArray badCrc = fx::SmallContainer();
    badCrc[12] = char(badCrc[12] ^ 0x01);
    QByteArray badSignature = fx::SmallContainer();
    badSignature[badSignature.size() - 8] = 'X';
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"bad CRC", badCrc},
        {"bad signature", badSignature},
        {"text", QByteArray("just some text, no firmware\n")},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        WriteAll(dir.filePath("in.24d"), input);
        const ToolResult r = RunTool({"to-hex", dir.filePath("in.24d"), dir.filePath("out.24h")});
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_FALSE(r.Err.isEmpty());
        EXPECT_EQ(Entries(dir.path()), QStringList{"in.24d"});
        // The container is checked while the image is made: an older image stays as it was.
        WriteAll(dir.filePath("out.24h"), "older image");
        EXPECT_EQ(RunTool({"to-hex", dir.filePath("in.24d"), dir.filePath("out.24h")}).Err, r.Err);
        EXPECT_EQ(ReadAll(dir.filePath("out.24h")), QByteArray("older image"));
        EXPECT_EQ(Entries(dir.path()), (QStringList{"in.24d", "out.24h"}));
    }
    QTemporaryDir dir;
    WriteAll(dir.filePath("in.24d"), fx::SmallContainer());
    EXPECT_EQ(RunTool({"to-hex", dir.filePath("in.24d"), dir.filePath("out.24h")}).ExitCode, 0);
}

// Inputs that are no regular file, or larger than any firmware file, are not read: a device
// such as /dev/zero would be read without end.
TEST(ToolInputs, DevicesFoldersAndHugeFilesAreNotRead) {
    QTemporaryDir dir;
    const QString huge = dir.filePath("huge.24d");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(256LL * 1024 * 1024 + 1)); // sparse: no disk space taken
    }
    const QString out = dir.filePath("out");
#ifdef _WIN32
    const QString device = QStringLiteral("NUL");
#else
    const QString device = QStringLiteral("/dev/zero");
#endif
    for (const QString& in : {device, dir.path(), huge}) {
        for (const QStringList& cmd :
             {QStringList{"to-hex", in, out}, QStringList{"to-dfu", in, out},
              QStringList{"stick-image", in, out}, QStringList{"check", in},
              QStringList{"info", in}}) {
            SCOPED_TRACE((cmd.join(' ')).toStdString());
            const ToolResult r = RunTool(cmd);
            EXPECT_EQ(r.ExitCode, 1);
            EXPECT_TRUE(r.Err.contains("not a regular file") || r.Err.contains("larger than"))
                << r.Err.toStdString();
            EXPECT_FALSE(QFileInfo::exists(out));
        }
    }
}

// A file name that is not valid UTF-8 opens as the system gives it; a new file cannot get
// such a name and is refused rather than written under another one.
TEST(ToolInputs, NamesThatAreNoValidTextStillOpen) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16 text: a name of bytes that are no text cannot exist";
#endif
    QTemporaryDir dir;
    const QByteArray odd = QFile::encodeName(dir.path()) + "/fw\xff\xfe.24d";
    {
        FILE* f = fopen(odd.constData(), "wb");
        ASSERT_NE(f, nullptr);
        const QByteArray c = fx::SmallContainer();
        fwrite(c.constData(), 1, size_t(c.size()), f);
        fclose(f);
    }
    auto run = [&](const QByteArray& script) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start("/bin/sh", {"-c", QString::fromUtf8(script), QStringLiteral(ZENTRIVO_TOOL_PATH)});
        p.waitForFinished(60000);
        return std::pair{p.exitCode(),
                         QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    auto [rc, text] = run(R"sh(exec "$0" check "$(printf 'fw\377\376.24d')")sh");
    EXPECT_EQ(rc, 0) << text.toStdString();
    EXPECT_EQ(text, QStringLiteral("DFU_FILE_OK\n"));
    std::tie(rc, text) = run(R"sh(exec "$0" to-hex "$(printf 'fw\377\376.24d')" out.24h)sh");
    EXPECT_EQ(rc, 0) << text.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath("out.24h")).size() > 0);
    std::tie(rc, text) = run(R"sh(exec "$0" to-hex out.24h "$(printf 'new\377.24h')")sh");
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(text.contains("not a valid name")) << text.toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList({"new*"}).isEmpty());
}

} // namespace
