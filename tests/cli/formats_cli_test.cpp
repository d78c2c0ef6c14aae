/*
 * Runs the tool's conversion commands in process on files in a temporary folder. to-hex turns a
 * container into Intel hex lines preceded by four bytes from --sernum, and to-dfu turns the lines
 * back into the container. check and info report on a container. Each failure is checked for its
 * exit code, its message and an untouched output file, and srec_cat output shows how LF line ends
 * are handled.
 */
#include "cli/run_tool.h"
#include "formats/format_fixtures.h"
#include "support/run_program.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One block of 20 bytes (00..13) at 08000000, zero header, default suffix with its CRC.
const QByteArray kLines = ":0400000508000000EF\r\n:020000040800F2\r\n"
                          ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
                          ":0400100010111213A6\r\n:00000001FF\r\n";

class FormatsCli : public ::testing::Test {
protected:
    // Writes the bytes and returns the full path. The QFile closes when it leaves scope, before
    // any tool reads the file.
    QString Put(const QString& name, const QByteArray& bytes) {
        QFile f(Dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QByteArray Get(const QString& name) {
        QFile f(Dir.filePath(name));
        // "<missing>" makes a comparison fail visibly instead of matching an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir Dir;
};

// The header fields, the data bytes 0 to 19 and a fixed suffix: the same block that kLines holds
// as hex.
QByteArray Container20() {
    QByteArray c = QByteArray::fromHex("00000000000000000000"
                                       "00000008"
                                       "14000000");
    for (int i = 0; i < 20; ++i)
        c += char(i);
    return c + QByteArray::fromHex("FFFF00000000100155464410CE9CA2F3");
}

TEST_F(FormatsCli, ToHexAndBackAgain) {
    const QString in = Put("fw.24d", Container20());
    ToolResult r = RunTool({"to-hex", in, Dir.filePath("fw.24h"), "--sernum", "0x00D20004"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // --sernum 0x00D20004 comes out as the four bytes 04 00 D2 00 ahead of the lines, least
    // significant byte first.
    EXPECT_EQ(Get("fw.24h"), QByteArray::fromHex("0400D200") + kLines);
    r = RunTool({"to-hex", in, Dir.filePath("zero.24h")});
    ASSERT_EQ(r.ExitCode, 0);
    // Without --sernum the four leading bytes are zero.
    EXPECT_EQ(Get("zero.24h"), QByteArray(4, '\0') + kLines);

    Put("fw.hex", kLines);
    r = RunTool({"to-dfu", Dir.filePath("fw.hex"), Dir.filePath("back.24d")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // Converting the lines back gives the original container byte for byte.
    EXPECT_EQ(Get("back.24d"), Container20());
}

TEST_F(FormatsCli, FailedConversionLeavesExistingOutputAlone) {
    struct Case {
        const char* Command;
        QByteArray Input;
        const char* Message;
    };
    const Case cases[] = {
        {"to-dfu", QByteArray(4, '\0') + kLines,
         "Invalid Intel Hex file format (line 1: line does not begin with \":\")\n"},
        {"to-dfu", ":0100000012EE\r\n:00000001FF\r\n",
         "Record checksum error (line 1: checksum error)\n"},
        {"to-dfu", ":020000021000EC\r\n:00000001FF\r\n",
         "Unsupported Intel Hex record type (line 1: record type 02)\n"},
        {"to-dfu",
         QByteArray(kLines).replace(":10000000000102030405060708090A0B",
                                    ":10000000000102030405060708090a0b"),
         "Invalid Intel Hex file format (line 3: lower-case digit)\n"},
        // A sound suffix around a block that runs past the data: refused for the block.
        {"to-hex",
         fx::WithSuffix(QByteArray::fromHex("00000000000000000000"
                                            "00000008"
                                            "FF000000"
                                            "0102")),
         "claims 255 data bytes"},
    };
    for (const Case& c : cases) {
        const QString in = Put("in.bin", c.Input);
        // The output file exists before the run, so a failure can be seen to leave it as it was.
        const QString outFile = Put("out.bin", "precious");
        const ToolResult r = RunTool({c.Command, in, outFile});
        EXPECT_EQ(r.ExitCode, 1) << c.Message;
        EXPECT_TRUE(r.Err.contains(QLatin1String(c.Message))) << r.Err.toStdString();
        EXPECT_EQ(Get("out.bin"), "precious");
        // Only in.bin and out.bin may remain in the folder.
        EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files).size(), 2) << "no temporary left";
    }
    const ToolResult r = RunTool({"to-dfu", Dir.filePath("nope.hex"), Dir.filePath("new.24d")});
    EXPECT_EQ(r.ExitCode, 1);
    // A missing input fails without creating any output.
    EXPECT_FALSE(QFile::exists(Dir.filePath("new.24d")));
}

// srec_cat on Linux writes the right records with LF line ends (objcopy writes CR LF);
// they are refused with that reason rather than converted into something else.
TEST_F(FormatsCli, HexWithLfLineEndsIsRefusedWithItsReason) {
    const QString bin = Put("fw.bin", QByteArray::fromHex("000102030405060708090A0B0C0D0E0F10"));
    const QString hex = Dir.filePath("fw.hex");
    ASSERT_EQ(RunProgram("srec_cat", {bin, "-binary", "-o", hex, "-intel"}), 0);
    // srec_cat must be installed. Its first record, an extended-address record, ends in a bare LF.
    ASSERT_TRUE(Get("fw.hex").startsWith(":020000040000FA\n"));
    const ToolResult r = RunTool({"to-dfu", hex, Dir.filePath("fw.24d")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "Invalid Intel Hex file format (line 1: line does not end with CR LF)\n");
    EXPECT_FALSE(QFile::exists(Dir.filePath("fw.24d")));
    // The same records with CR LF convert.
    Put("crlf.hex", Get("fw.hex").replace("\n", "\r\n"));
    EXPECT_EQ(RunTool({"to-dfu", Dir.filePath("crlf.hex"), Dir.filePath("fw.24d")}).ExitCode, 0);
}

TEST_F(FormatsCli, CheckNamesTheResult) {
    QByteArray crc = Container20();
    // Byte 12 lies in the header, so the stored CRC no longer matches.
    crc[12] = 'X';
    QByteArray sig = Container20();
    sig[46] = 'X'; // suffix changed, CRC not: the CRC test comes first
    QByteArray ufx =
        Container20().left(38) + QByteArray::fromHex("FFFF0000000010015546581093C1D515");
    struct Case {
        QByteArray Bytes;
        int Exit;
        const char* Out;
    } cases[] = {{Container20(), 0, "DFU_FILE_OK"},
                 {crc, 1, "DFU_CHECKSUM_ERROR"},
                 {sig, 1, "DFU_CHECKSUM_ERROR"},
                 {ufx, 1, "DFU_INVALID_SIGNATURE"}};
    for (const Case& c : cases) {
        const ToolResult r = RunTool({"check", Put("c.24d", c.Bytes)});
        EXPECT_EQ(r.ExitCode, c.Exit);
        // check prints the name of its result and exits 0 only for a sound file.
        EXPECT_EQ(r.Out.trimmed(), QLatin1String(c.Out));
    }
}

TEST_F(FormatsCli, InfoListsHeaderBlocksAndSuffix) {
    ToolResult r = RunTool({"info", Put("c.24d", Container20())});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The length is printed in decimal: 20 bytes.
    EXPECT_TRUE(r.Out.contains("block 1: address 0x08000000 length 20\n")) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains("bcdDFU: 0x0110\n"));
    EXPECT_TRUE(r.Out.contains("dwCRC: 0xF3A29CCE (holds)"));
    QByteArray bad = Container20();
    // Byte 20 is one of the data bytes, so the recomputed CRC differs from the stored one.
    bad[20] = 'X';
    r = RunTool({"info", Put("d.24d", bad)});
    EXPECT_TRUE(r.Out.contains("does not hold")) << r.Out.toStdString();
}

TEST(FormatsCliUsage, WrongArgumentsExitTwo) {
    for (const QStringList& a :
         {QStringList{"to-hex", "a"}, QStringList{"to-dfu"}, QStringList{"check"},
          QStringList{"info", "a", "b"}, QStringList{"to-hex", "a", "b", "--sernum", "x"}}) {
        // Each call has too few or too many arguments, or "x" where --sernum needs a number.
        const ToolResult r = RunTool(a);
        EXPECT_EQ(r.ExitCode, 2) << a.join(' ').toStdString();
    }
}

} // namespace
