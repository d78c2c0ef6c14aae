/*
 * Tests tDFUFile's conversions between the container format and Intel HEX images, along with
 * DfuCrc, IsValid, CheckContainer and WalkContainerBlocks. The container is a 10-byte target
 * header, then address/length blocks, then a 12-byte suffix and its 4-byte CRC. Expected bytes
 * come from the hand-built fx fixtures, not from the converter itself. Container-to-image writes a
 * 4-byte little-endian serial number before the HEX text, and image-to-container reads text only,
 * so round trips must skip those four bytes. Damaged containers throw before anything is written,
 * while bad texts yield a TOutcome carrying the user message.
 */
#include "formats/DFUFile.h"
#include "formats/format_fixtures.h"

#include <QRegularExpression>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

// A fresh tDFUFile per call; the result keeps the 4-byte serial prefix.
QByteArray ToImage(const QByteArray& container, uint32_t serNum = 0) {
    tDFUFile dfu;
    TMemoryStream in = fx::Stream(container), out;
    dfu.DFUBin2IntelHex(serNum, in, out);
    return out.Bytes();
}

// Takes the caller's tDFUFile so tests can see state that outlives one call. Note that
// IntelHex2DFUBin takes the output stream before the input, the reverse of DFUBin2IntelHex.
TOutcome ToContainer(tDFUFile& dfu, const QByteArray& text, QByteArray& container) {
    TMemoryStream in = fx::Stream(text), out;
    TOutcome r = dfu.IntelHex2DFUBin(0, out, in);
    container = out.Bytes();
    return r;
}

TEST(DfuCrc, CheckValueOf123456789) {
    // 0x340BC6D9 is the bitwise complement of the usual CRC-32 check value, as expected without a
    // final inversion.
    EXPECT_EQ(DfuCrc(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x340BC6D9u);
    std::mt19937 rng(3);
    // The table routine must agree with the bit-by-bit fixture on random data of an odd length.
    const QByteArray r = fx::Random(rng, 1001);
    EXPECT_EQ(DfuCrc(reinterpret_cast<const uint8_t*>(r.constData()), size_t(r.size())),
              fx::SlowDfuCrc(r));
}

TEST(ContainerToImage, SmallContainerGivesTheFiveLines) {
    // 54 = 10 header + 8 block header + 20 data + 16 suffix.
    EXPECT_EQ(fx::SmallContainer().size(), 54);
    EXPECT_EQ(ToImage(fx::SmallContainer()), QByteArray(4, '\0') + fx::SmallImageText());
    // Serial 0x00D20004 is written little-endian as 04 00 D2 00.
    EXPECT_EQ(ToImage(fx::SmallContainer(), 0x00D20004),
              QByteArray::fromHex("0400D200") + fx::SmallImageText());
}

TEST(ContainerToImage, LoadsTargetInfoAndAppendsAtPosition) {
    tDFUFile dfu;
    TMemoryStream in =
        fx::Stream(fx::Container({{0x100, "ab"}}, QByteArray::fromHex("3412785634120DF0ADDE")));
    TMemoryStream out;
    out.Write("PRE", 3);
    dfu.DFUBin2IntelHex(1, in, out);
    // Output is appended after the stream's existing "PRE", with serial 1 written as 01 00 00 00.
    EXPECT_TRUE(out.Bytes().startsWith(QByteArray("PRE\x01\0\0\0", 7)));
    EXPECT_EQ(dfu.GetHardwareVer(), 0x1234);
    EXPECT_EQ(dfu.GetStartSerialNum(), 0x12345678u);
    EXPECT_EQ(dfu.GetEndSerialNum(), 0xDEADF00Du);
}

TEST(ContainerToImage, RecordsAreCutAt64KiBAndSegmentsAnnounced) {
    // Twenty bytes at 0x0800FFF8: 0xFFF8 + 8 reaches 0x10000, so the first record holds 8 bytes.
    // New type 05 and 04 records then announce segment 0801, and the remaining 12 bytes (values
    // 8..19) start at offset 0.
    const QByteArray img = ToImage(fx::Container({{0x0800FFF8, fx::Counting(20)}}));
    const QByteArray expected = QByteArray(4, '\0') + ":0400000508000000EF\r\n:020000040800F2\r\n" +
                                fx::Record(0, 0xFFF8, fx::Counting(8)) +
                                "\r\n:0400000508010000EE\r\n:020000040801F1\r\n" +
                                fx::Record(0, 0x0000, fx::Counting(12, 8)) + "\r\n:00000001FF\r\n";
    EXPECT_EQ(img, expected);
}

TEST(ContainerToImage, BlocksInTheSameSegmentGetNoNewAddressRecords) {
    const QByteArray img =
        ToImage(fx::Container({{0x08000000, "A"}, {0x08000100, "B"}, {0x09000000, "C"}}));
    // 0x08000000 and 0x08000100 share upper half 0800, and only 0x09000000 needs new records, so
    // there are two of each type.
    EXPECT_EQ(img.count(":02000004"), 2);
    EXPECT_EQ(img.count(":04000005"), 2);
}

// A first block in segment FFFF still gets its address records; without them the data
// would be loaded at 0000xxxx.
TEST(ContainerToImage, FirstBlockInTopSegmentIsAnnounced) {
    const QByteArray img = ToImage(fx::Container({{0xFFFF1000, "Z"}}));
    EXPECT_EQ(img, QByteArray(4, '\0') + ":04000005FFFF0000F9\r\n:02000004FFFFFC\r\n" +
                       fx::Record(0, 0x1000, "Z") + "\r\n:00000001FF\r\n");
}

TEST(ContainerToImage, TinyContainersHaveNoBlocks) {
    // 26 bytes is exactly header plus suffix (10 + 16), so no size up to it holds a block. Even 0
    // bytes converts, to serial 7 and the end record alone.
    for (int n : {0, 5, 10, 26}) {
        EXPECT_EQ(ToImage(QByteArray(n, '\x11'), 7), QByteArray("\x07\0\0\0:00000001FF\r\n", 17))
            << n;
    }
}

// FaultPart must appear both in the thrown message and in CheckContainer's LogDetail.
struct DamagedCase {
    const char* Name;
    QByteArray Container;
    const char* FaultPart;
};

class ContainerDamaged : public ::testing::TestWithParam<DamagedCase> {};

// Header or data past the data area: the conversion stops, names the fault and writes
// nothing, however large the claimed length.
TEST_P(ContainerDamaged, StopsWithMessageAndWritesNothing) {
    tDFUFile dfu;
    // A marker value, checked afterwards to show that the header is not loaded when the blocks are
    // bad.
    dfu.SetHardwareVer(0x4242);
    TMemoryStream in = fx::Stream(GetParam().Container), out;
    // Pre-filled output shows that a failed conversion appends nothing.
    out.Write("keep", 4);
    try {
        dfu.DFUBin2IntelHex(0, in, out);
        FAIL() << "no error";
    } catch (const EFirmwareFormatError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String(GetParam().FaultPart))) << e.what();
    }
    EXPECT_EQ(out.Bytes(), "keep");
    EXPECT_EQ(dfu.GetHardwareVer(), 0x4242) << "the header is not loaded";
    const TContainerLayout layout = WalkContainerBlocks(in);
    EXPECT_FALSE(layout.Ok());
    const TOutcome check = CheckContainer(in);
    EXPECT_FALSE(check.Ok);
    // The user is told it is damaged; what exactly is wrong is the log's.
    EXPECT_TRUE(check.UserText.contains(QLatin1String("is damaged")))
        << check.UserText.toStdString();
    EXPECT_TRUE(check.LogDetail.contains(QLatin1String(GetParam().FaultPart)))
        << check.LogDetail.toStdString();
}

// The body gets a correct suffix and CRC, so only the block structure is wrong.
QByteArray Body(const QByteArray& blocks) {
    return fx::WithSuffix(QByteArray(10, '\0') + blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContainerDamaged,
    ::testing::Values(
        DamagedCase{"HeaderCutShort", Body(fx::Le32(0x08000000) + "\x01\x00"), "8-byte header"},
        DamagedCase{"HeaderAfterGoodBlock",
                    Body(fx::Le32(0x100) + fx::Le32(1) + "x" + QByteArray(3, '\0')), "block 2"},
        DamagedCase{"LengthOneTooMany", Body(fx::Le32(0x100) + fx::Le32(3) + "ab"), "claims 3"},
        DamagedCase{"HugeLength", Body(fx::Le32(0x100) + fx::Le32(0xFFFFFFFF) + "ab"),
                    "claims 4294967295"},
        DamagedCase{"PastFourGiB", Body(fx::Le32(0xFFFFFFFF) + fx::Le32(2) + "ab"),
                    "32-bit address space"}),
    [](const ::testing::TestParamInfo<DamagedCase>& i) { return std::string(i.param.Name); });

TEST(ImageToContainer, SmallImageTextGivesTheSmallContainer) {
    tDFUFile dfu;
    QByteArray c;
    const TOutcome r = ToContainer(dfu, fx::SmallImageText(), c);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(c, fx::SmallContainer());
    TMemoryStream s = fx::Stream(c);
    // The rebuilt container also passes IsValid, so its CRC is right.
    EXPECT_EQ(dfu.IsValid(s), DFU_FILE_OK);
}

TEST(ImageToContainer, ConsecutiveRecordsMergeGapsOpenBlocks) {
    // The records at 0x0000 and 0x0010 are contiguous and form one 32-byte block. 0x0100 leaves a
    // gap, and 0x0080 goes backwards, so each opens its own block, kept in text order rather than
    // sorted.
    const QByteArray text = ":020000040800F2\r\n" + fx::Record(0, 0x0000, fx::Counting(16)) +
                            "\r\n" + fx::Record(0, 0x0010, fx::Counting(16, 16)) + "\r\n" +
                            fx::Record(0, 0x0100, "xy") + "\r\n" + fx::Record(0, 0x0080, "z") +
                            "\r\n:00000001FF\r\n";
    tDFUFile dfu;
    QByteArray c;
    ASSERT_TRUE(ToContainer(dfu, text, c).Ok);
    EXPECT_EQ(
        c, fx::Container({{0x08000000, fx::Counting(32)}, {0x08000100, "xy"}, {0x08000080, "z"}}));
    EXPECT_EQ(dfu.BlockCount, 3u);
}

TEST(ImageToContainer, MoreThan255BlocksConvert) {
    QByteArray text;
    std::vector<fx::Block> blocks;
    // 300 one-byte records spaced 4 apart, so none merge; the block count exceeds what one byte
    // can hold.
    for (int i = 0; i < 300; ++i) {
        text += fx::Record(0, uint16_t(i * 4), QByteArray(1, char(i))) + "\r\n";
        blocks.push_back({uint32_t(i * 4), QByteArray(1, char(i))});
    }
    text += ":00000001FF\r\n";
    tDFUFile dfu;
    QByteArray c;
    ASSERT_TRUE(ToContainer(dfu, text, c).Ok);
    EXPECT_EQ(dfu.BlockCount, 300u);
    EXPECT_EQ(c, fx::Container(blocks));
}

struct FailCase {
    const char* Name;
    QByteArray Text;
    const char* Message;
};

class ImageToContainerFails : public ::testing::TestWithParam<FailCase> {};

// The user text is compared whole, with the line number counted from 1.
TEST_P(ImageToContainerFails, ShowsTheProgramsText) {
    tDFUFile dfu;
    QByteArray c;
    const TOutcome r = ToContainer(dfu, GetParam().Text, c);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.UserText, QLatin1String(GetParam().Message));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageToContainerFails,
    ::testing::Values(
        FailCase{"NoEndRecord", ":0100000012ED\r\n",
                 "Invalid Intel Hex file format (line 2: the text ends without an end-of-file "
                 "record)"},
        FailCase{"ImageWithSerialNumber", QByteArray(4, '\0') + fx::SmallImageText(),
                 "Invalid Intel Hex file format (line 1: line does not begin with \":\")"},
        FailCase{"BadChecksum", ":020000040800F2\r\n:0100000012EE\r\n:00000001FF\r\n",
                 "Record checksum error (line 2: checksum error)"},
        FailCase{"SegmentRecord", ":020000021000EC\r\n:00000001FF\r\n",
                 "Unsupported Intel Hex record type (line 1: record type 02)"},
        FailCase{"LowerCaseDigit", ":0100000012ED\r\n:0100010012eC\r\n:00000001FF\r\n",
                 "Invalid Intel Hex file format (line 2: lower-case digit)"},
        FailCase{"BadDigit", ":0100000012ED\r\n:01000100G2ED\r\n",
                 "Invalid Intel Hex file format (line 2: not a hexadecimal digit)"},
        // What objcopy writes on Linux: the right records, but LF line ends.
        FailCase{"LfLineEnds", ":020000040800F2\n:0100000012ED\n:00000001FF\n",
                 "Invalid Intel Hex file format (line 1: line does not end with CR LF)"},
        FailCase{"ShortLine", ":0100000012ED\r\n:10000000\r\n",
                 "Invalid Intel Hex file format (line 2: line is too short for a record)"},
        FailCase{"DataPastFourGiB",
                 ":02000004FFFFFC\r\n" + fx::Record(0, 0xFFFF, "ab") + "\r\n:00000001FF\r\n",
                 "Invalid Intel Hex file format (line 2: data beyond the 4 GiB address space)"}),
    [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.Name); });

TEST(ImageToContainer, BaseAddressDoesNotCarryOverButTargetInfoDoes) {
    // Loading this container first sets the target info that the later conversions carry into
    // their output.
    tDFUFile dfu;
    TMemoryStream in = fx::Stream(
                      fx::Container({{0x100, "q"}}, QByteArray::fromHex("01000200000003000000"))),
                  img;
    dfu.DFUBin2IntelHex(0, in, img);
    QByteArray c;
    // This text sets base 0x08000000 but holds no data; the next text has no type 04 record, so
    // its data at 0x10 must land at 0x10.
    ASSERT_TRUE(ToContainer(dfu, ":020000040800F2\r\n:00000001FF\r\n", c).Ok);
    ASSERT_TRUE(ToContainer(dfu, fx::Record(0, 0x10, "a") + "\r\n:00000001FF\r\n", c).Ok);
    EXPECT_EQ(c, fx::Container({{0x10, "a"}}, QByteArray::fromHex("01000200000003000000")));
}

TEST(ImageToContainer, BlockEndingAtFourGiBDoesNotMergeWithAddressZero) {
    // "ab" ends exactly at 2^32; with 32-bit wrap its end would equal the next block's address 0,
    // and the two must stay separate blocks.
    const QByteArray text = ":02000004FFFFFC\r\n" + fx::Record(0, 0xFFFE, "ab") +
                            "\r\n:020000040000FA\r\n" + fx::Record(0, 0x0000, "cd") +
                            "\r\n:00000001FF\r\n";
    tDFUFile dfu;
    QByteArray c;
    ASSERT_TRUE(ToContainer(dfu, text, c).Ok);
    EXPECT_EQ(c, fx::Container({{0xFFFFFFFE, "ab"}, {0, "cd"}}));
}

TEST(IsValid, OkChecksumAndSignature) {
    tDFUFile dfu;
    QByteArray good = fx::SmallContainer();
    TMemoryStream s = fx::Stream(good);
    EXPECT_EQ(dfu.IsValid(s), DFU_FILE_OK);
    // Flipping one bit of any byte before the final four CRC bytes, suffix included, must break
    // the checksum.
    for (int i = 0; i < good.size() - 4; ++i) {
        QByteArray bad = good;
        bad[i] = char(bad[i] ^ 0x01);
        TMemoryStream b = fx::Stream(bad);
        EXPECT_EQ(dfu.IsValid(b), DFU_CHECKSUM_ERROR) << i;
    }
    QByteArray sig = good.left(38) + QByteArray::fromHex("FFFF00000000100155464510");
    // The suffix differs from the default in one byte but gets a correct CRC, so only the
    // signature check can reject it.
    sig = fx::WithSuffix(good.left(38), QByteArray::fromHex("FFFF00000000100155464510"));
    TMemoryStream b = fx::Stream(sig);
    EXPECT_EQ(dfu.IsValid(b), DFU_INVALID_SIGNATURE);
    TMemoryStream tiny = fx::Stream("short");
    // A stream too short for a suffix counts as a bad signature, not as a checksum error.
    EXPECT_EQ(dfu.IsValid(tiny), DFU_INVALID_SIGNATURE);
}

// The user reads one plain sentence naming the file; the technical reason (the CRC values)
// is the log's.
TEST(CheckContainer, SaysWhatIsWrongInPlainWordsAndLogsTheDetail) {
    // Good passes, NotAContainer gets the short "is not a firmware container" text, and Damaged
    // gets "is damaged (...): do not use it.".
    enum Kind { Good, NotAContainer, Damaged };
    struct Case {
        QByteArray Bytes;
        Kind Is;
        const char* Detail; // in LogDetail
    };
    const QByteArray good = fx::SmallContainer();
    QByteArray flipped = good;
    // One data byte changed, so only the CRC fails.
    flipped[20] = 'X';
    // The cases cover a wrong signature, a suffix with correct CRC but another length, a body too
    // short for the header, no block or only an empty block, a 4-byte file and a HEX text.
    const Case cases[] = {
        {good, Good, ""},
        {flipped, Damaged, "CRC"},
        {fx::WithSuffix(good.left(38),
                        QByteArray::fromHex("FFFF00000000100155464410").replace(8, 1, "X")),
         NotAContainer, "signature"},
        {fx::WithSuffix(good.left(38), QByteArray::fromHex("FFFF00000000100155464420")), Damaged,
         "length of 32"},
        {fx::WithSuffix(QByteArray(4, '\0')), Damaged, "too short"},
        {fx::Container({}), Damaged, "no firmware data"},
        {fx::Container({{0x100, ""}}), Damaged, "no firmware data"},
        {QByteArray("tiny"), NotAContainer, "too short"},
        {QByteArray(":020000040800F2\r\n:00000001FF\r\n"), NotAContainer, "signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bytes.toHex().toStdString());
        // With a name the text quotes it; without one it says "The file".
        const TOutcome named = CheckContainer(fx::Stream(c.Bytes), QStringLiteral("fw.24d"));
        const TOutcome unnamed = CheckContainer(fx::Stream(c.Bytes));
        EXPECT_EQ(named.Ok, c.Is == Good);
        EXPECT_EQ(unnamed.Ok, c.Is == Good);
        if (c.Is == Good) {
            EXPECT_TRUE(named.UserText.isEmpty());
            continue;
        }
        if (c.Is == NotAContainer) {
            EXPECT_EQ(named.UserText, QStringLiteral("\"fw.24d\" is not a firmware container."));
            EXPECT_EQ(unnamed.UserText, QStringLiteral("The file is not a firmware container."));
        } else {
            EXPECT_TRUE(named.UserText.startsWith(QStringLiteral("\"fw.24d\" is damaged (")))
                << named.UserText.toStdString();
            EXPECT_TRUE(named.UserText.endsWith(QStringLiteral("): do not use it.")))
                << named.UserText.toStdString();
        }
        EXPECT_FALSE(named.UserText.contains(QLatin1String("CRC")));
        EXPECT_TRUE(named.LogDetail.contains(QLatin1String(c.Detail)))
            << named.LogDetail.toStdString();
        EXPECT_TRUE(named.LogDetail.startsWith(QStringLiteral("fw.24d: ")));
    }
    // The checksum case in the exact words, its two CRC values in the log.
    const TOutcome crc = CheckContainer(fx::Stream(flipped), QStringLiteral("fw.24d"));
    EXPECT_EQ(
        crc.UserText,
        QStringLiteral("\"fw.24d\" is damaged (its checksum does not match): do not use it."));
    EXPECT_TRUE(
        crc.LogDetail.contains(QRegularExpression(QStringLiteral("[0-9A-F]{8}.*[0-9A-F]{8}"))))
        << crc.LogDetail.toStdString();
}

TEST(Setters, SuffixFieldsAreLittleEndian) {
    tDFUFile dfu;
    dfu.SetSuffixVID(0x0483);
    dfu.SetSuffixPID(0xDF11);
    dfu.SetFirmwareVer(0x0200);
    // Bytes 0-1 hold firmware version 0x0200 as 00 02, bytes 2-3 hold PID 11 DF, and bytes 4-5
    // hold VID 83 04; bytes 6-7 stay at the default.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(dfu.DfuSuffix.data()), 8),
              QByteArray::fromHex("000211DF83041001"));
    EXPECT_EQ(dfu.GetSuffixVendorID(), 0x0483);
    EXPECT_EQ(dfu.GetSuffixProductID(), 0xDF11);
    EXPECT_EQ(dfu.GetSuffixFWVersion(), 0x0200);
}

// Random containers survive container -> image -> container unchanged.
TEST(RoundTrip, RandomContainers) {
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        std::vector<fx::Block> blocks;
        // Blocks start at a random offset in 0x0800xxxx; sizes up to 70000 bytes cross 64 KiB
        // segments.
        uint32_t addr = 0x08000000 + (rng() & 0xFFFF);
        for (int b = 0; b < 1 + int(rng() % 6); ++b) {
            blocks.push_back({addr, fx::Random(rng, 1 + int(rng() % 70000))});
            // The gap is at least one byte, since touching blocks would merge on the way back and
            // break equality.
            addr += uint32_t(blocks.back().Data.size()) + 1 + (rng() % 0x30000);
        }
        const QByteArray c = fx::Container(blocks);
        tDFUFile dfu;
        TMemoryStream in = fx::Stream(c), img;
        dfu.DFUBin2IntelHex(0, in, img);
        // Skips the 4-byte serial prefix, which IntelHex2DFUBin refuses.
        img.SetPosition(4);
        TMemoryStream back;
        ASSERT_TRUE(dfu.IntelHex2DFUBin(0, back, img).Ok);
        EXPECT_EQ(back.Bytes(), c) << round;
    }
}

} // namespace

namespace {

// The image handed out in pieces is byte for byte the one made in a memory stream, across
// piece boundaries and 64 KiB segments; a sink that refuses is not called again.
TEST(ContainerToImagePieces, SameImageAsTheStreamAndStopsWhenRefused) {
    std::mt19937 rng(11);
    // The first block starts 16 bytes below a segment boundary, and the header gives hardware
    // version 1.
    const QByteArray container = fx::Container(
        {{0x0800FFF0, fx::Random(rng, 500000)}, {0x08100000, fx::Random(rng, 400000)}},
        QByteArray::fromHex("01000200000003000000"));
    const QByteArray whole = ToImage(container, 0x11223344);
    ASSERT_GT(whole.size(), 2 * tDFUFile::kImagePiece);

    tDFUFile dfu;
    TMemoryStream in = fx::Stream(container);
    QByteArray pieces;
    int calls = 0;
    EXPECT_TRUE(dfu.DFUBin2IntelHex(0x11223344, in, [&](const char* data, qint64 size) {
        // A piece may exceed kImagePiece by at most 64 bytes.
        EXPECT_LE(size, tDFUFile::kImagePiece + 64);
        // A slow sink: a piece overwritten by the next one before the sink is done with it
        // would show in the copy.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pieces.append(data, size);
        ++calls;
        return true;
    }));
    EXPECT_EQ(pieces, whole);
    EXPECT_GE(calls, 3);
    EXPECT_EQ(dfu.GetHardwareVer(), 1);

    calls = 0;
    TMemoryStream again = fx::Stream(container);
    // Returning false makes the conversion return false after exactly one call.
    EXPECT_FALSE(dfu.DFUBin2IntelHex(0, again, [&](const char*, qint64) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);

    // A sink that throws has failed the same way, and the exception stays in the sink's
    // thread instead of ending the program.
    calls = 0;
    TMemoryStream third = fx::Stream(container);
    EXPECT_FALSE(dfu.DFUBin2IntelHex(0, third, [&](const char*, qint64) -> bool {
        ++calls;
        throw std::runtime_error("disk gone");
    }));
    EXPECT_EQ(calls, 1);
}

} // namespace
