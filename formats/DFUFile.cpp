#include "formats/DFUFile.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

constexpr qint64 kHeaderSize = 10;
constexpr qint64 kSuffixSize = 16;
constexpr qint64 kBlockHeaderSize = 8;
constexpr uint64_t kAddressSpace = uint64_t(1) << 32;

// Slice-by-8 tables: the container CRC runs over whole firmware images.
struct TCrcTables {
    uint32_t T[8][256];
    constexpr TCrcTables() : T() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            T[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 8; ++s)
                T[s][i] = (T[s - 1][i] >> 8) ^ T[0][T[s - 1][i] & 0xFF];
    }
};
constexpr TCrcTables kCrc;

inline uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void WriteLe32(TMemoryStream& s, uint32_t v) {
    uint8_t b[4];
    PutLe32(b, v);
    s.Write(b, 4);
}

const uint8_t* Bytes(const TMemoryStream& s) {
    return reinterpret_cast<const uint8_t*>(s.Memory());
}

QString Hex8(uint32_t v) {
    return QStringLiteral("0x") +
           QString::number(v, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// Visits every block of the data area, trusting no length. Returns the fault, or an empty
// text when the blocks fill the data area exactly. Each step advances by at least the
// 8-byte header, so the walk ends after at most (N - 26) / 8 blocks.
template <typename Visit> QString ForEachBlock(const TMemoryStream& s, Visit&& visit) {
    const qint64 end = s.Size() - kSuffixSize;
    const uint8_t* p = Bytes(s);
    qint64 pos = kHeaderSize;
    for (int index = 1; pos < end; ++index) {
        const qint64 left = end - pos;
        if (left < kBlockHeaderSize)
            return QStringLiteral("The firmware container is damaged: block %1 at byte %2 needs "
                                  "an 8-byte header, but the data area ends %3 bytes later.")
                .arg(index)
                .arg(pos)
                .arg(left);
        const uint32_t address = Le32(p + pos);
        const uint32_t length = Le32(p + pos + 4);
        if (qint64(length) > left - kBlockHeaderSize)
            return QStringLiteral("The firmware container is damaged: block %1 at byte %2 "
                                  "(address %3) claims %4 data bytes, but only %5 remain in "
                                  "the data area.")
                .arg(index)
                .arg(pos)
                .arg(Hex8(address))
                .arg(length)
                .arg(left - kBlockHeaderSize);
        if (uint64_t(address) + length > kAddressSpace)
            return QStringLiteral("The firmware container is damaged: block %1 at byte %2 "
                                  "(address %3, %4 bytes) runs past the end of the 32-bit "
                                  "address space.")
                .arg(index)
                .arg(pos)
                .arg(Hex8(address))
                .arg(length);
        visit(TContainerBlock{address, length, pos});
        pos += kBlockHeaderSize + length;
    }
    return QString();
}

} // namespace

uint32_t DfuCrc(const uint8_t* data, size_t count, uint32_t crc) {
    while (count >= 8) {
        const uint32_t a = Le32(data) ^ crc;
        const uint32_t b = Le32(data + 4);
        crc = kCrc.T[7][a & 0xFF] ^ kCrc.T[6][(a >> 8) & 0xFF] ^ kCrc.T[5][(a >> 16) & 0xFF] ^
              kCrc.T[4][a >> 24] ^ kCrc.T[3][b & 0xFF] ^ kCrc.T[2][(b >> 8) & 0xFF] ^
              kCrc.T[1][(b >> 16) & 0xFF] ^ kCrc.T[0][b >> 24];
        data += 8;
        count -= 8;
    }
    while (count--)
        crc = (crc >> 8) ^ kCrc.T[0][(crc ^ *data++) & 0xFF];
    return crc;
}

TContainerLayout WalkContainerBlocks(const TMemoryStream& MsDfuFile) {
    TContainerLayout layout;
    layout.Fault =
        ForEachBlock(MsDfuFile, [&](const TContainerBlock& b) { layout.Blocks.push_back(b); });
    return layout;
}

namespace {
// The technical reason a container is refused, for the error log, and whether the file is
// no container at all (rather than a damaged one).
struct TContainerFault {
    bool NotAContainer = false;
    QString Plain; // what is wrong, for the user, in the brackets of the damaged text
    QString Detail;
};

std::optional<TContainerFault> FindContainerFault(const TMemoryStream& MsDfuFile) {
    const qint64 n = MsDfuFile.Size();
    if (n < kSuffixSize)
        return TContainerFault{
            true, {}, QStringLiteral("at %1 bytes it is too short to hold a DFU suffix").arg(n)};
    // Without the suffix signature it is no container at all (a HEX file renamed, say),
    // whatever its last bytes would give as a CRC.
    const QByteArray tail = MsDfuFile.Bytes().right(kSuffixSize);
    if (tail.mid(8, 3) != QByteArrayLiteral("UFD"))
        return TContainerFault{true, {}, QStringLiteral("its DFU suffix signature is not \"UFD\"")};
    // A converter of its own, so the suffix and header this loads stay out of the
    // program's converter.
    tDFUFile probe;
    TMemoryStream copy = MsDfuFile;
    const tDFU_FILE_ERRORS suffix = probe.IsValid(copy);
    if (suffix == DFU_CHECKSUM_ERROR)
        return TContainerFault{
            false, QStringLiteral("its checksum does not match"),
            QStringLiteral("CRC mismatch: the DFU suffix holds CRC %1, the content gives %2")
                .arg(Hex8(Le32(probe.DfuSuffix.data() + 12)), Hex8(probe.DFUFileCRC))};
    if (suffix == DFU_INVALID_SIGNATURE)
        return TContainerFault{true, {}, QStringLiteral("its DFU suffix signature is not \"UFD\"")};
    if (probe.DfuSuffix[11] != kSuffixSize)
        return TContainerFault{
            false, QStringLiteral("its DFU suffix has the wrong length"),
            QStringLiteral("its DFU suffix gives a length of %1 bytes instead of 16")
                .arg(probe.DfuSuffix[11])};
    if (n < kHeaderSize + kSuffixSize)
        return TContainerFault{
            false, QStringLiteral("it is too short"),
            QStringLiteral("at %1 bytes it is too short for its target header and DFU suffix")
                .arg(n)};
    uint64_t dataBytes = 0;
    const QString fault =
        ForEachBlock(MsDfuFile, [&](const TContainerBlock& b) { dataBytes += b.Length; });
    if (!fault.isEmpty())
        return TContainerFault{false, QStringLiteral("its blocks do not fit its data"), fault};
    if (dataBytes == 0)
        return TContainerFault{false, QStringLiteral("it holds no firmware data"),
                               QStringLiteral("the container holds no firmware data")};
    return std::nullopt;
}
} // namespace

TOutcome CheckContainer(const TMemoryStream& MsDfuFile, const QString& shownName) {
    const std::optional<TContainerFault> fault = FindContainerFault(MsDfuFile);
    if (!fault)
        return TOutcome::Success();
    const QString name =
        shownName.isEmpty() ? QStringLiteral("The file") : QStringLiteral("\"%1\"").arg(shownName);
    const QString user =
        fault->NotAContainer
            ? name + QStringLiteral(" is not a firmware container.")
            : name + QStringLiteral(" is damaged (%1): do not use it.").arg(fault->Plain);
    const QString prefix = shownName.isEmpty() ? QString() : shownName + QStringLiteral(": ");
    return TOutcome::Failure(user, prefix + fault->Detail);
}

tDFUFile::tDFUFile() : FHexUtils(std::make_unique<tIntelHexUtils>()) {}

tDFUFile::~tDFUFile() = default;

namespace {

// Hands the pieces of an image to a sink on a thread of its own: the sink writes one piece
// while the next is made. One piece at a time, in order; after the sink said false it is
// called no more. The destructor waits for the sink and ends the thread.
class TPieceWriter {
public:
    explicit TPieceWriter(const tDFUFile::TImageSink& sink)
        : FSink(sink), FThread([this] { Run(); }) {}
    ~TPieceWriter() { Finish(); }
    TPieceWriter(const TPieceWriter&) = delete;
    TPieceWriter& operator=(const TPieceWriter&) = delete;

    // Waits until the piece handed over before is written, then hands this one over; the
    // caller leaves it untouched until its next call has returned. False once the sink failed.
    bool Hand(const char* data, qint64 size) {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [&] { return !FBusy; });
        if (!FOk)
            return false;
        FData = data;
        FSize = size;
        FBusy = true;
        FChanged.notify_all();
        return true;
    }
    // Waits for the last piece; whether the sink took every piece.
    bool Finish() {
        {
            std::unique_lock<std::mutex> lock(FMutex);
            FChanged.wait(lock, [&] { return !FBusy; });
            FStop = true;
            FChanged.notify_all();
        }
        if (FThread.joinable())
            FThread.join();
        return FOk;
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(FMutex);
        for (;;) {
            FChanged.wait(lock, [&] { return FBusy || FStop; });
            if (!FBusy)
                return;
            lock.unlock();
            bool ok = false;
            try {
                ok = FSink(FData, FSize);
            } catch (...) {
                ok = false; // a sink that throws has failed; the image is not complete
            }
            lock.lock();
            FOk = FOk && ok;
            FBusy = false;
            FChanged.notify_all();
        }
    }

    const tDFUFile::TImageSink& FSink;
    std::mutex FMutex;
    std::condition_variable FChanged;
    const char* FData = nullptr;
    qint64 FSize = 0;
    bool FBusy = false;
    bool FStop = false;
    bool FOk = true;
    std::thread FThread; // last: it starts once everything above is set up
};

// The records of an image, in order: Announce(segment) for each pair of type 05 and 04
// records, Data(offset, bytes, count) for each data record. Every change of the upper 16
// address bits is announced, at a block's start or inside a block; data records hold at
// most 16 bytes and never cross a 64 KiB boundary. The first block is always announced:
// a 16-bit "last segment" of FFFF would skip it for a block at FFFF0000 or above, and
// every reader would then load that block at the bottom of memory.
template <typename Announce, typename Data>
void ForEachRecord(const std::vector<TContainerBlock>& blocks, const uint8_t* container,
                   Announce&& announce, Data&& data) {
    bool haveSegment = false;
    uint16_t lastSegment = 0;
    for (const TContainerBlock& block : blocks) {
        uint16_t segment = uint16_t(block.Address >> 16);
        uint32_t offset = block.Address & 0xFFFF;
        if (!haveSegment || segment != lastSegment) {
            announce(segment);
            haveSegment = true;
            lastSegment = segment;
        }
        const uint8_t* bytes = container + block.HeaderPos + kBlockHeaderSize;
        uint32_t remaining = block.Length;
        while (remaining > 0) {
            const uint32_t n = qMin<uint32_t>(qMin<uint32_t>(remaining, 16), 0x10000 - offset);
            data(uint16_t(offset), bytes, uint8_t(n));
            bytes += n;
            remaining -= n;
            offset += n;
            if (offset == 0x10000) {
                offset = 0;
                lastSegment = ++segment;
                announce(segment);
            }
        }
    }
}

} // namespace

TContainerLayout tDFUFile::ReadTargetInfo(TMemoryStream& MsDfuFile) {
    // Check the whole structure first: a damaged container must leave the image and the
    // converter's state exactly as they were.
    TContainerLayout layout = WalkContainerBlocks(MsDfuFile);
    if (!layout.Ok())
        throw EFirmwareFormatError(layout.Fault);
    uint8_t header[kHeaderSize] = {};
    MsDfuFile.SetPosition(0);
    MsDfuFile.Read(header, kHeaderSize);
    TargetInfo.HWVersion = Le16(header);
    TargetInfo.StartSerNum = Le32(header + 2);
    TargetInfo.EndSerNum = Le32(header + 6);
    return layout;
}

// Formats the image: write(bytesAtMost) gives room for that many bytes and takes back how
// far they were filled. Leaves the converter's fields as the last record left them.
template <typename Write>
void tDFUFile::FormatImage(const TContainerLayout& layout, const TMemoryStream& MsDfuFile,
                           uint32_t SerNum, Write&& write) {
    constexpr qint64 kLongest = tIntelHexUtils::RecordLength(16);
    write(4, [&](char* p) {
        PutLe32(reinterpret_cast<uint8_t*>(p), SerNum);
        return p + 4;
    });
    ForEachRecord(
        layout.Blocks, Bytes(MsDfuFile),
        [&](uint16_t segment) {
            write(2 * kLongest, [&](char* p) {
                const uint8_t s[4] = {uint8_t(segment >> 8), uint8_t(segment), 0, 0};
                p = tIntelHexUtils::FormatRecord(p, 0x05, 0, s, 4);
                return tIntelHexUtils::FormatRecord(p, 0x04, 0, s, 2);
            });
            SectionAddr.Segment = segment;
        },
        [&](uint16_t offset, const uint8_t* bytes, uint8_t n) {
            write(kLongest,
                  [&](char* p) { return tIntelHexUtils::FormatRecord(p, 0x00, offset, bytes, n); });
            BytesRead = n;
        });
    write(kLongest, [](char* p) { return tIntelHexUtils::FormatRecord(p, 0x01, 0, nullptr, 0); });

    TotalBytesRead = 0;
    for (const TContainerBlock& block : layout.Blocks)
        TotalBytesRead += uint32_t(kBlockHeaderSize) + block.Length;
    if (!layout.Blocks.empty()) {
        const TContainerBlock& last = layout.Blocks.back();
        SectionAddr.SectAddr = last.Address;
        SectionAddr.Offset = uint16_t(last.Address + last.Length);
    }
}

void tDFUFile::DFUBin2IntelHex(uint32_t SerNum, TMemoryStream& MsDfuFile,
                               TMemoryStream& MsHexFile) {
    const TContainerLayout layout = ReadTargetInfo(MsDfuFile);

    // The image's exact size, from the block lengths alone, so it is sized once and each
    // record is formatted straight into its place.
    constexpr qint64 kAnnounce = tIntelHexUtils::RecordLength(4) + tIntelHexUtils::RecordLength(2);
    qint64 size = 4 + tIntelHexUtils::RecordLength(0);
    ForEachRecord(
        layout.Blocks, Bytes(MsDfuFile), [&](uint16_t) { size += kAnnounce; },
        [&](uint16_t, const uint8_t*, uint8_t n) { size += tIntelHexUtils::RecordLength(n); });

    char* const begin = MsHexFile.WritePointer(size);
    char* p = begin;
    FormatImage(layout, MsDfuFile, SerNum, [&](qint64, auto&& fill) { p = fill(p); });
    if (p != begin + size)
        throw std::logic_error("Intel HEX image size miscounted");
    MsDfuFile.SetPosition(kHeaderSize + TotalBytesRead);
}

bool tDFUFile::DFUBin2IntelHex(uint32_t SerNum, TMemoryStream& MsDfuFile, const TImageSink& Sink) {
    const TContainerLayout layout = ReadTargetInfo(MsDfuFile);
    // One piece of the image at a time, in two buffers that stay in the cache and take
    // turns: one is written while the other is filled.
    TMemoryStream pieces[2];
    char* const starts[2] = {pieces[0].WritePointer(kImagePiece + 64),
                             pieces[1].WritePointer(kImagePiece + 64)};
    int current = 0;
    char* begin = starts[current];
    char* p = begin;
    bool ok = true;
    // Made after the buffers, so it is gone (its thread joined) before them, also when the
    // formatting throws.
    TPieceWriter writer(Sink);
    FormatImage(layout, MsDfuFile, SerNum, [&](qint64 room, auto&& fill) {
        if (p - begin + room > kImagePiece + 64) {
            ok = ok && writer.Hand(begin, p - begin);
            current = 1 - current;
            begin = p = starts[current];
        }
        p = fill(p);
    });
    ok = ok && writer.Hand(begin, p - begin);
    ok = writer.Finish() && ok;
    MsDfuFile.SetPosition(kHeaderSize + TotalBytesRead);
    return ok;
}

bool tDFUFile::StoreDataRecord(TMemoryStream& MsDfuFile) {
    const uint8_t count = FHexUtils->GetNumDataBytes();
    const uint64_t address = uint64_t(FHexUtils->GetBaseAddress()) + FHexUtils->GetLoadOffSet();
    if (address + count > kAddressSpace)
        return false; // data beyond 4 GiB has no place in a container
    CurrentLoadAddress = uint32_t(address);
    if (FBlockOpen && CurrentLoadAddress == ExpectedLoadAddress) {
        BlockTable.back().Length += count;
    } else {
        ++BlockCount;
        WriteLe32(MsDfuFile, CurrentLoadAddress);
        BlockTable.push_back({MsDfuFile.Position(), count});
        WriteLe32(MsDfuFile, 0);
    }
    MsDfuFile.Write(FHexUtils->Data, count);
    const uint64_t end = address + count;
    ExpectedLoadAddress = uint32_t(end);
    FBlockOpen = end < kAddressSpace;
    return true;
}

TOutcome tDFUFile::IntelHex2DFUBin(uint32_t /*SerNum*/, TMemoryStream& MsDfuFile,
                                   TMemoryStream& MsHexFile) {
    BlockTable.clear();
    BlockCount = 0;
    TotalBytesRead = 0;
    ExpectedLoadAddress = 0xFFFFFFFFu;
    FBlockOpen = false;
    // Every Intel HEX text starts at base address 0; a base left over from an earlier text
    // would move this one's data.
    FHexUtils->LinearBaseAddress = 0;

    MsDfuFile.Clear();
    const qint64 text = MsHexFile.Size() - MsHexFile.Position();
    if (text > 0)
        MsDfuFile.Reserve(kHeaderSize + text / 2 + kSuffixSize);
    SaveTargetInfo(MsDfuFile);

    // Every refusal names the line and the reason after the program's own text, so the
    // user can find and mend the fault: "Invalid Intel Hex file format (line 1: line does
    // not end with CR LF)".
    uint32_t line = 0;
    auto fail = [&](const QString& message, const QString& reason) {
        const QString shown = QStringLiteral("%1 (line %2: %3)").arg(message).arg(line).arg(reason);
        return TOutcome::Failure(shown, shown);
    };
    for (;;) {
        const int8_t code = FHexUtils->ReadRecord(MsHexFile, BytesRead);
        TotalBytesRead += BytesRead;
        ++line;
        switch (code) {
        case ihx::ihDataRecord:
            if (!StoreDataRecord(MsDfuFile))
                return fail(dfutext::InvalidFormat,
                            QStringLiteral("data beyond the 4 GiB address space"));
            break;
        case ihx::ihAddressRecord:
            break;
        case ihx::ihEndOfFile:
        case ihx::ihEndOfText: {
            for (const TBlockTableEntry& e : BlockTable) {
                MsDfuFile.SetPosition(e.Position);
                WriteLe32(MsDfuFile, e.Length);
            }
            AppendSuffix(MsDfuFile);
            CalcDFUChecksum(MsDfuFile);
            SaveDFUChecksum(MsDfuFile);
            return TOutcome::Success();
        }
        case ihx::ihChecksumError:
            return fail(dfutext::RecordChecksumError, FHexUtils->FaultText());
        case ihx::ihUnsupportedType:
            return fail(dfutext::UnsupportedRecordType, FHexUtils->FaultText());
        case ihx::ihReadError:
            return fail(dfutext::FileReadError, QStringLiteral("read error"));
        case ihx::ihFormatError:
        default:
            return fail(dfutext::InvalidFormat, FHexUtils->FaultText());
        }
    }
}

tDFU_FILE_ERRORS tDFUFile::IsValid(TMemoryStream& MsDfuFile) {
    const qint64 n = MsDfuFile.Size();
    if (n < kSuffixSize)
        return DFU_INVALID_SIGNATURE; // no room for a suffix at all
    MsDfuFile.SetPosition(n - kSuffixSize);
    MsDfuFile.Read(DfuSuffix.data(), kSuffixSize);
    CalcDFUChecksum(MsDfuFile);
    if (DFUFileCRC != Le32(DfuSuffix.data() + 12))
        return DFU_CHECKSUM_ERROR;
    if (DfuSuffix[8] != 'U' || DfuSuffix[9] != 'F' || DfuSuffix[10] != 'D')
        return DFU_INVALID_SIGNATURE;
    uint8_t header[kHeaderSize];
    MsDfuFile.SetPosition(0);
    MsDfuFile.Read(header, kHeaderSize);
    TargetInfo.HWVersion = Le16(header);
    TargetInfo.StartSerNum = Le32(header + 2);
    TargetInfo.EndSerNum = Le32(header + 6);
    return DFU_FILE_OK;
}

void tDFUFile::SaveTargetInfo(TMemoryStream& MsDfuFile) {
    uint8_t header[kHeaderSize];
    PutLe16(header, TargetInfo.HWVersion);
    PutLe32(header + 2, TargetInfo.StartSerNum);
    PutLe32(header + 6, TargetInfo.EndSerNum);
    MsDfuFile.SetPosition(0);
    MsDfuFile.Write(header, kHeaderSize);
}

void tDFUFile::AppendSuffix(TMemoryStream& MsDfuFile) {
    MsDfuFile.Seek(0, TMemoryStream::soEnd);
    MsDfuFile.Write(DfuSuffix.data(), kSuffixSize);
}

void tDFUFile::CalcDFUChecksum(TMemoryStream& MsDfuFile) {
    const qint64 n = MsDfuFile.Size() - 4;
    DFUFileCRC = DfuCrc(Bytes(MsDfuFile), n > 0 ? size_t(n) : 0);
}

void tDFUFile::SaveDFUChecksum(TMemoryStream& MsDfuFile) {
    PutLe32(DfuSuffix.data() + 12, DFUFileCRC);
    if (MsDfuFile.Size() < 4)
        return;
    MsDfuFile.Seek(-4, TMemoryStream::soEnd);
    MsDfuFile.Write(DfuSuffix.data() + 12, 4);
}

void tDFUFile::SetSuffixVID(uint16_t VendorID) {
    PutLe16(DfuSuffix.data() + 4, VendorID);
}
void tDFUFile::SetSuffixPID(uint16_t ProductID) {
    PutLe16(DfuSuffix.data() + 2, ProductID);
}
void tDFUFile::SetFirmwareVer(uint16_t FWVersion) {
    PutLe16(DfuSuffix.data(), FWVersion);
}
uint16_t tDFUFile::GetSuffixVendorID() const {
    return Le16(DfuSuffix.data() + 4);
}
uint16_t tDFUFile::GetSuffixProductID() const {
    return Le16(DfuSuffix.data() + 2);
}
uint16_t tDFUFile::GetSuffixFWVersion() const {
    return Le16(DfuSuffix.data());
}
