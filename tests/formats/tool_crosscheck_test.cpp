// Independent checks of the converter with srec_cat, objcopy and dfu-suffix.
#include "formats/DFUFile.h"
#include "formats/format_fixtures.h"
#include "support/run_program.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {

// ASSERT_TRUE in a void helper only returns from the helper on failure; the calling test keeps
// running.
void Save(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray Load(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives an empty array, which the size assertions in
    // ExpectSameMemory then reject.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Expected memory from the blocks: address -> byte.
std::map<uint64_t, uint8_t> Memory(const std::vector<fx::Block>& blocks) {
    // Keys are 64-bit, so a block ending at the top of the 32-bit space does not wrap to 0. Where
    // addresses repeat, later blocks in the list win.
    std::map<uint64_t, uint8_t> m;
    for (const fx::Block& b : blocks)
        for (int i = 0; i < b.Data.size(); ++i)
            m[uint64_t(b.Address) + i] = uint8_t(b.Data[i]);
    return m;
}

// Two binary dumps of [lo, hi) with different fills tell data from holes: a data byte is
// the same in both, a hole is 00 in one and FF in the other.
void ExpectSameMemory(const QByteArray& fill00, const QByteArray& fillFF, uint64_t lo,
                      const std::map<uint64_t, uint8_t>& want, const char* tool) {
    // Both dumps must span exactly from lo to the last data byte: lo 0x08000010 and last byte
    // 0x080000FF give 0xF0 bytes. want must not be empty.
    ASSERT_EQ(fill00.size(), fillFF.size()) << tool;
    ASSERT_EQ(uint64_t(fill00.size()), want.rbegin()->first + 1 - lo) << tool;
    for (qsizetype i = 0; i < fill00.size(); ++i) {
        const auto it = want.find(lo + i);
        if (it == want.end()) {
            ASSERT_TRUE(uint8_t(fill00[i]) == 0 && uint8_t(fillFF[i]) == 0xFF)
                << tool << ": data in a hole at 0x" << std::hex << lo + i;
        } else {
            ASSERT_TRUE(fill00[i] == fillFF[i] && uint8_t(fill00[i]) == it->second)
                << tool << ": wrong byte at 0x" << std::hex << lo + i;
        }
    }
}

std::vector<fx::Block> RandomBlocks(std::mt19937& rng, uint32_t base) {
    std::vector<fx::Block> blocks;
    // The first block starts up to 0xFF past base. There are 2 to 6 blocks of 1 to 90000 bytes
    // each, so one block can span more than one 64 KiB segment.
    uint32_t addr = base + (rng() % 0x100);
    const int count = 2 + int(rng() % 5);
    for (int i = 0; i < count; ++i) {
        // Start some blocks just below a 64 KiB boundary so they cross it.
        if (rng() % 2)
            addr = (addr | 0xFFFF) - (rng() % 40);
        const int len = 1 + int(rng() % 90000);
        blocks.push_back({addr, fx::Random(rng, len)});
        // Unless the next block is moved down to a boundary, it starts at least one byte after
        // this block's end.
        addr += uint32_t(len) + 1 + (rng() % 0x500);
    }
    std::shuffle(blocks.begin(), blocks.end(), rng); // order in the file is free
    return blocks;
}

class ToolCrossCheck : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path(const char* name) const { return Dir.filePath(QLatin1String(name)); }

    // Converts the blocks' container to Intel HEX with DFUBin2IntelHex. srec_cat and objcopy then
    // each turn that text into a 00-filled and an FF-filled binary dump from the lowest to the
    // highest data address, and the dumps are compared with the blocks.
    void CheckImage(const std::vector<fx::Block>& blocks) {
        tDFUFile dfu;
        TMemoryStream in = fx::Stream(fx::Container(blocks)), img;
        dfu.DFUBin2IntelHex(0x11223344, in, img);
        // The image opens with the value passed in, stored little-endian; only the HEX text after
        // those 4 bytes goes to the tools.
        ASSERT_EQ(img.Bytes().left(4), QByteArray::fromHex("44332211"));
        Save(Path("img.hex"), img.Bytes().mid(4));
        const auto want = Memory(blocks);
        const uint64_t lo = want.begin()->first, hi = want.rbegin()->first + 1;
        // Hex digits without leading zeros, for example 0x8000010.
        const QString range = QStringLiteral("0x%1").arg(lo, 0, 16);
        const QString end = QStringLiteral("0x%1").arg(hi, 0, 16);
        QString log;
        // fill[3] is the last character, '0' for "0x00" and 'F' for "0xFF", which picks the output
        // file name.
        for (const char* fill : {"0x00", "0xFF"}) {
            // srec_cat fills [lo, hi) and shifts the data down by lo, so address lo lands at file
            // offset 0.
            ASSERT_EQ(RunProgram("srec_cat",
                                 {Path("img.hex"), "-Intel", "-fill", fill, range, end, "-offset",
                                  "-" + range, "-o", Path(fill[3] == '0' ? "s00.bin" : "sFF.bin"),
                                  "-Binary"},
                                 &log),
                      0)
                << log.toStdString();
            // objcopy's binary output starts at the lowest loaded address, and --gap-fill sets the
            // bytes between records.
            ASSERT_EQ(RunProgram("objcopy",
                                 {"-I", "ihex", "-O", "binary", "--gap-fill", fill, Path("img.hex"),
                                  Path(fill[3] == '0' ? "o00.bin" : "oFF.bin")},
                                 &log),
                      0)
                << log.toStdString();
        }
        ExpectSameMemory(Load(Path("s00.bin")), Load(Path("sFF.bin")), lo, want, "srec_cat");
        ExpectSameMemory(Load(Path("o00.bin")), Load(Path("oFF.bin")), lo, want, "objcopy");
    }
};

TEST_F(ToolCrossCheck, ImageReadsBackInSrecCatAndObjcopy) {
    std::mt19937 rng(2024);
    // Each base is followed by its own random blocks, starting in segment 0, just below a segment
    // boundary, and near the top of the 32-bit space.
    for (uint32_t base : {0x08000000u, 0x0000F000u, 0x1FFEFFF0u, 0xFFF00000u}) {
        SCOPED_TRACE(base);
        CheckImage(RandomBlocks(rng, base));
    }
}

TEST_F(ToolCrossCheck, FirstBlockInTopSegmentLandsAtItsAddress) {
    std::mt19937 rng(5);
    // A single block in the topmost 64 KiB segment must land at its own address, with no earlier
    // block setting the segment first.
    CheckImage({{0xFFFF8000u, fx::Random(rng, 300)}});
}

TEST_F(ToolCrossCheck, ContainersPassDfuSuffixCheck) {
    std::mt19937 rng(99);
    for (int round = 0; round < 3; ++round) {
        const auto blocks = RandomBlocks(rng, 0x08000000);
        tDFUFile dfu;
        TMemoryStream in = fx::Stream(fx::Container(blocks)), img, back;
        dfu.DFUBin2IntelHex(0, in, img);
        // Skip the 4-byte value at the front so IntelHex2DFUBin reads only the HEX text.
        img.SetPosition(4);
        ASSERT_TRUE(dfu.IntelHex2DFUBin(0, back, img).Ok);
        Save(Path("c.24d"), back.Bytes());
        QString log;
        EXPECT_EQ(RunProgram("dfu-suffix", {"-c", Path("c.24d")}, &log), 0) << log.toStdString();
        QByteArray broken = back.Bytes();
        // The DFU suffix CRC covers the whole file, so one flipped bit in byte 11 must make the
        // check fail; the test expects exit status 65 for that.
        broken[11] = char(broken[11] ^ 0x40);
        Save(Path("bad.24d"), broken);
        EXPECT_EQ(RunProgram("dfu-suffix", {"-c", Path("bad.24d")}, &log), 65) << log.toStdString();
    }
}

TEST_F(ToolCrossCheck, ObjcopyHexBecomesOneBlock) {
    std::mt19937 rng(77);
    // Lengths range from one byte to several 64 KiB segments, so the HEX text carries many records
    // that must come back as a single block.
    for (int len : {1, 4097, 65536 + 333, 200000}) {
        const QByteArray bin = fx::Random(rng, len);
        Save(Path("r.bin"), bin);
        QString log;
        ASSERT_EQ(RunProgram("objcopy",
                             {"-I", "binary", "-O", "ihex", "--change-section-address",
                              ".data=0x08000000", Path("r.bin"), Path("r.hex")},
                             &log),
                  0)
            << log.toStdString();
        tDFUFile dfu;
        TMemoryStream text = fx::Stream(Load(Path("r.hex"))), c;
        ASSERT_TRUE(dfu.IntelHex2DFUBin(0, c, text).Ok);
        EXPECT_EQ(c.Bytes(), fx::Container({{0x08000000, bin}})) << len;
    }
}

} // namespace
