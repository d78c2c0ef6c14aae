/*
 * Runs the command-line tool through RunTool and checks its exit code, its output streams and the
 * files it leaves in a temporary folder used as the stick. Exit code 0 means done, 1 means a
 * refused or failed write or wipe, and 2 means a malformed command line. The cases follow the
 * window's write tests: another family's file, a source on the stick, missing files, bad
 * containers, serial bytes in V8800 images, links leading off the stick and a full stick.
 */
#include "cli/run_tool.h"
#include "formats/format_fixtures.h"
#include "support/small_disk.h"
#include "support/special_files.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Another family's application is refused before the stick is touched, as in the window.
TEST(ToolUsb, WriteRefusesAnotherFamilysFile) {
    // The stick folder starts empty and must stay so, while the error text names both the W310
    // file and its family.
    QTemporaryDir t;
    const QString stick = t.filePath("stick");
    QDir().mkpath(stick);
    const QString relay = t.filePath("W310V3a.wfwf");
    WriteAll(relay, "relay board");
    const ToolResult r = RunTool({"write", "--family", "K310", "--file", relay, "--stick", stick});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("W310V3a.wfwf") && r.Err.contains("W310")) << r.Err.toStdString();
    EXPECT_TRUE(QDir(stick).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// The stick's own target (a wipe file, say) as the file to write: the tool refuses it as
// the window does, and the stick keeps every byte.
TEST(ToolUsb, WriteRefusesAFileOnTheStickItself) {
    QTemporaryDir t;
    const QString stick = t.filePath("stick");
    const QString target = stick + "/K310_bin/K310V4.bin";
    // These 2000 'w' bytes act as a wipe file already on the stick as the K310 target.
    WriteAll(target, QByteArray(2000, 'w'));
    WriteAll(stick + "/other/K310V4_Main.kfwf", "an application on the stick");
    // Each run is refused, and afterwards the stick holds exactly the same entries and bytes.
    for (const QString& file : {target, stick + "/other/K310V4_Main.kfwf"}) {
        SCOPED_TRACE(file.toStdString());
        const ToolResult r =
            RunTool({"write", "--family", "K310", "--file", file, "--stick", stick});
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_TRUE(r.Err.contains("is on the USB stick itself")) << r.Err.toStdString();
        EXPECT_EQ(ReadAll(target), QByteArray(2000, 'w'));
        EXPECT_EQ(ReadAll(stick + "/other/K310V4_Main.kfwf"),
                  QByteArray("an application on the stick"));
        EXPECT_EQ(QDir(stick).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList({"K310_bin", "other"}));
        EXPECT_EQ(QDir(stick + "/K310_bin").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList({"K310V4.bin"}));
    }
}

TEST(ToolUsb, WriteWipeAndTheirErrors) {
    QTemporaryDir t;
    const QString stick = t.filePath("stick");
    QDir().mkpath(stick);
    const QString app = t.filePath("P310V3d_Standard_Main.pfwf");
    QFile f(app);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("p310 application");
    f.close();

    // P310 with PCB V3d writes to P310_bin/P310V3d.bin, copying the file byte for byte.
    ToolResult r =
        RunTool({"write", "--family", "P310", "--pcb", "V3d", "--file", app, "--stick", stick});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.startsWith("File Copied to USB Stick"));
    QFile w(stick + "/P310_bin/P310V3d.bin");
    ASSERT_TRUE(w.open(QIODevice::ReadOnly));
    EXPECT_EQ(w.readAll(), QByteArray("p310 application"));

    // Without --pcb, the K310 wipe goes to the V4 target and is 2000 bytes long.
    r = RunTool({"wipe", "--family", "K310", "--stick", stick}); // default PCB V4
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(QFileInfo(stick + "/K310_bin/K310V4.bin").size(), 2000);

    r = RunTool({"wipe", "--family", "V8800", "--stick", stick});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("No Wipe file valid for NL9000"));

    r = RunTool({"write", "--family", "K310", "--file", t.filePath("none"), "--stick", stick});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("Application File not Found"));

    // Something that is no firmware container is refused and nothing is written.
    r = RunTool({"write", "--family", "V8800", "--file", app, "--stick", stick, "--serial", "5"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_FALSE(r.Err.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(stick + "/V88_bin/crane_fw.24h"));

    // Each of these is a usage error: a missing --file, an unknown family, a PCB version given to
    // W310, an unknown K310 PCB version, and an extra argument to sticks.
    for (const QStringList& bad :
         {QStringList{"write", "--family", "K310", "--stick", stick},
          QStringList{"write", "--family", "X", "--file", app, "--stick", stick},
          QStringList{"wipe", "--family", "W310", "--pcb", "V3d", "--stick", stick},
          QStringList{"wipe", "--family", "K310", "--pcb", "V9", "--stick", stick},
          QStringList{"sticks", "extra"}})
        EXPECT_EQ(RunTool(bad).ExitCode, 2) << bad.join(' ').toStdString();

    // Each listed stick is one line of four tab-separated fields; a machine with no sticks passes
    // too.
    r = RunTool({"sticks"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    for (const QString& line : r.Out.split('\n', Qt::SkipEmptyParts))
        EXPECT_EQ(line.count('\t'), 3) << line.toStdString();
}

TEST(ToolUsb, V8800ImageCarriesTheSerialAndTwoTrailingBytes) {
    QTemporaryDir t;
    const QString stick = t.filePath("stick");
    QDir().mkpath(stick);
    const QString container = t.filePath("fw.24d");
    QFile f(container);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(fx::SmallContainer());
    f.close();

    ToolResult r = RunTool(
        {"write", "--family", "V8800", "--file", container, "--stick", stick, "--serial", "1234"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QFile w(stick + "/V88_bin/crane_fw.24h");
    ASSERT_TRUE(w.open(QIODevice::ReadOnly));
    const QByteArray onStick = w.readAll();
    // 04 00 D2 00 is serial 1234 in the order byte 1, byte 3, byte 0, byte 2. Two random bytes
    // follow the image text, so only the prefix is compared.
    const QByteArray expected = QByteArray::fromHex("0400D200") + fx::SmallImageText();
    ASSERT_EQ(onStick.size(), expected.size() + 2);
    EXPECT_EQ(onStick.left(expected.size()), expected);

    // stick-image gives the same bytes but for the random tail; serial 0 is four zeros.
    const QString out = t.filePath("image.24h");
    r = RunTool({"stick-image", container, out, "--serial", "1234"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QFile img(out);
    ASSERT_TRUE(img.open(QIODevice::ReadOnly));
    const QByteArray image = img.readAll();
    EXPECT_EQ(image.size(), onStick.size());
    EXPECT_EQ(image.left(expected.size()), expected);
    img.close();
    // Without --serial the image starts with four zero bytes, the same as serial 0.
    r = RunTool({"stick-image", container, out});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    ASSERT_TRUE(img.open(QIODevice::ReadOnly));
    EXPECT_EQ(img.readAll().left(4), QByteArray(4, 0));
    img.close();

    // A damaged container leaves an existing output alone.
    QByteArray damaged = fx::SmallContainer();
    // Changing one byte breaks the container's checksum, so the run must fail and leave the
    // earlier image file unchanged. Leaving out the output path is a usage error.
    damaged[30] = char(damaged[30] ^ 0x55);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
    f.close();
    ASSERT_TRUE(img.open(QIODevice::ReadOnly));
    const QByteArray before = img.readAll();
    img.close();
    r = RunTool({"stick-image", container, out});
    EXPECT_EQ(r.ExitCode, 1);
    ASSERT_TRUE(img.open(QIODevice::ReadOnly));
    EXPECT_EQ(img.readAll(), before);
    EXPECT_EQ(RunTool({"stick-image", container}).ExitCode, 2);
}

// The tool's stick commands stay on the stick and keep the older target on a full stick.
TEST(ToolUsb, LinkedFamilyFolderAndFullStick) {
    QTemporaryDir t;
    const QString stick = t.filePath("stick");
    QDir().mkpath(stick);
    QDir().mkpath(t.filePath("outside"));
    ToolResult r;
    // The link check runs only where special files can be made. The wipe must refuse the linked
    // K310_bin folder and put nothing in the folder it points to.
    if (HaveSpecialFiles()) { // kNoLinks on Windows; the full stick below needs Linux too
        ASSERT_TRUE(QFile::link(t.filePath("outside"), stick + "/K310_bin"));
        r = RunTool({"wipe", "--family", "K310", "--stick", stick});
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_TRUE(r.Err.contains("K310_bin is a link")) << r.Err.toStdString();
        EXPECT_TRUE(QDir(t.filePath("outside")).isEmpty());
    }

    // The full-stick part needs a small mounted disk and is skipped otherwise. On the filled disk
    // the wipe fails with the system's no-space text, and the older target and the folder's
    // contents stay as they were.
    TSmallDisk disk(64);
    SKIP_UNLESS_MOUNTED(disk);
    QDir().mkpath(disk.FilePath("K310_bin"));
    WriteAll(disk.FilePath("K310_bin/K310V4.bin"), "older application");
    ASSERT_TRUE(disk.Fill());
    r = RunTool({"wipe", "--family", "K310", "--stick", disk.Path()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("No space left on device")) << r.Err.toStdString();
    EXPECT_EQ(ReadAll(disk.FilePath("K310_bin/K310V4.bin")), QByteArray("older application"));
    EXPECT_EQ(Entries(disk.FilePath("K310_bin")), QStringList{"K310V4.bin"});
}

} // namespace
