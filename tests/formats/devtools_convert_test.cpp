/*
 * Tests the developer-tool conversions between container files and Intel HEX images on real files
 * in a temporary directory, plus how ChangeFileExt swaps extensions. Each test writes its input
 * with Put, calls ConvertContainerFileToHex or ConvertHexFileToContainer with the fixture's
 * tDFUFile, and then checks the outcome's Ok and UserText. It also reads the target back with Get.
 * On success UserText stays empty, and on failure an existing target keeps its old bytes.
 */
#include "formats/devtools_convert.h"
#include "formats/format_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Only the last dot of the file name counts: "fw.tar.gz" loses just ".gz", the dot in "/a.b" is
// ignored, a name without a dot gets the extension appended, and "/a/.hidden" is taken as all
// extension, giving "/a/.24h".
TEST(ChangeFileExt, ReplacesOrAddsTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/fw.24d", "/a/fw.24h"},        {"/a/fw", "/a/fw.24h"}, {"/a.b/fw", "/a.b/fw.24h"},
        {"/a/fw.tar.gz", "/a/fw.tar.24h"}, {"fw.hex", "fw.24h"},   {"/a/.hidden", "/a/.24h"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ChangeFileExt(QString::fromLatin1(in), ".24h"), QString::fromLatin1(out)) << in;
}

class DevToolsConvert : public ::testing::Test {
protected:
    // The QFile closes when it leaves scope, so the bytes are on disk before the converter opens
    // the returned path.
    QString Put(const char* name, const QByteArray& bytes) {
        QFile f(Dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // "<missing>" makes an absent file fail any comparison visibly, instead of matching an
    // expected empty result.
    QByteArray Get(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir Dir;
    tDFUFile Converter;
};

TEST_F(DevToolsConvert, WriteToHexIsSilentOnSuccess) {
    const QString in = Put("fw.24d", fx::SmallContainer());
    const TConvertOutcome o = ConvertContainerFileToHex(Converter, in, ChangeFileExt(in, ".24h"));
    EXPECT_TRUE(o.Ok);
    EXPECT_TRUE(o.UserText.isEmpty());
    // Four zero bytes precede the HEX text in the written image.
    EXPECT_EQ(Get(Dir.filePath("fw.24h")), QByteArray(4, '\0') + fx::SmallImageText());
}

TEST_F(DevToolsConvert, WriteToDfuIsSilentOnSuccess) {
    const QString in = Put("fw.hex", fx::SmallImageText());
    // This stale fw.24d must be replaced, not appended to.
    Put("fw.24d", "older container");
    const TConvertOutcome o = ConvertHexFileToContainer(Converter, in, ChangeFileExt(in, ".24d"));
    EXPECT_TRUE(o.Ok);
    EXPECT_TRUE(o.UserText.isEmpty());
    EXPECT_EQ(Get(Dir.filePath("fw.24d")), fx::SmallContainer());
}

// The user's own container must survive a failed "Write to DFU....": picking fw.24d makes
// the target fw.24d as well.
TEST_F(DevToolsConvert, FailedWriteToDfuKeepsTheTarget) {
    const QString in = Put("fw.24d", fx::SmallContainer());
    const TConvertOutcome o = ConvertHexFileToContainer(Converter, in, ChangeFileExt(in, ".24d"));
    EXPECT_FALSE(o.Ok);
    EXPECT_EQ(o.UserText, "Invalid Intel Hex file format (line 1: line does not begin with \":\")");
    EXPECT_FALSE(o.Ok); // shown as an error
    EXPECT_EQ(Get(in), fx::SmallContainer());
    // Exactly one file remains, hidden ones included, so no leftover temporary file survives the
    // failure.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(DevToolsConvert, FailedWriteToHexKeepsTheTarget) {
    // A block at address 0 claiming 99 bytes with none following, wrapped in a valid suffix and
    // CRC.
    const QString in =
        Put("bad.24d", fx::WithSuffix(QByteArray(10, '\0') + fx::Le32(0) + fx::Le32(99)));
    const QString target = Put("bad.24h", "old image");
    const TConvertOutcome o = ConvertContainerFileToHex(Converter, in, target);
    EXPECT_FALSE(o.Ok);
    EXPECT_TRUE(o.UserText.contains("claims 99 data bytes")) << o.UserText.toStdString();
    EXPECT_EQ(Get(target), "old image");
}

TEST_F(DevToolsConvert, UnreadableInputOrUnwritableTargetIsReported) {
    TConvertOutcome o =
        ConvertHexFileToContainer(Converter, Dir.filePath("none.hex"), Dir.filePath("none.24d"));
    EXPECT_FALSE(o.Ok);
    EXPECT_TRUE(o.UserText.contains("none.hex"));
    const QString in = Put("fw.24d", fx::SmallContainer());
    // The target's directory does not exist, so the message must name the target rather than the
    // input.
    o = ConvertContainerFileToHex(Converter, in, Dir.filePath("no/such/dir/fw.24h"));
    EXPECT_FALSE(o.Ok);
    EXPECT_TRUE(o.UserText.contains("fw.24h"));
    EXPECT_FALSE(o.Ok); // shown as an error
}

} // namespace
