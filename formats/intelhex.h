#pragma once

#include "formats/memory_stream.h"

#include <QString>
#include <cstdint>

// Result codes of tIntelHexUtils::ReadRecord.
namespace ihx {
constexpr int8_t ihAddressRecord = 0;    // type 04 or 05 accepted
constexpr int8_t ihReadError = -1;       // never returned by the reader; the converter handles it
constexpr int8_t ihFormatError = -2;     // no ":", empty line, end of text, malformed line
constexpr int8_t ihChecksumError = -3;   // checksum mismatch
constexpr int8_t ihEndOfText = -4;       // never returned by the reader; treated as end of file
constexpr int8_t ihDataRecord = -5;      // type 00; fetch it with the getters and CopyData
constexpr int8_t ihEndOfFile = -7;       // type 01
constexpr int8_t ihUnsupportedType = -8; // 02, 03, 06..FF
} // namespace ihx

// Why ReadRecord refused the line it read; hfNone after a record was accepted.
enum class THexFault : uint8_t {
    hfNone,
    hfEndOfText,      // nothing left to read: the text has no end-of-file record
    hfEmptyLine,      // CR at the start of the line
    hfNoColon,        // the line does not start with ':'
    hfTooShort,       // fewer characters than ":LLAAAATTCC"
    hfLowerCaseDigit, // a-f: only upper-case digits are read
    hfNotHexDigit,    // any other character where a digit belongs
    hfLfLineEnd,      // the record is followed by LF alone (or text without CR)
    hfLengthMismatch, // more or fewer characters than the LL field gives
    hfChecksum,       // CC does not match the record
    hfElaLength,      // a type 04 record that does not hold exactly two bytes
    hfUnsupportedType // 02, 03, 06..FF
};

// Reads Intel HEX records one at a time from a memory stream and writes the record types
// the container converter produces. All text is 8-bit ASCII. It holds the record last read
// or written; only a type 04 record read changes the base address, which is kept from
// record to record.
class tIntelHexUtils {
public:
    static constexpr int kMaxLine = 622;

    tIntelHexUtils() = default;

    // Reads the record at the stream's position; BytesRead gets the bytes it took, the
    // line end included. Never throws, never reads past the stream.
    int8_t ReadRecord(TMemoryStream& Ms, uint32_t& BytesRead);

    void WriteSLARecord(TMemoryStream& Ms, uint16_t Segment);
    // Only the low 16 bits of Segment are written.
    void WriteELARecord(TMemoryStream& Ms, uint64_t Segment);
    void WriteDataRecord(TMemoryStream& Ms, uint16_t OffsetParm, const uint8_t* pData,
                         uint8_t Size);
    void WriteEOFRecord(TMemoryStream& Ms);

    // Formats one whole record line, CR LF included, at p and returns its end: the
    // 13 + 2 * Size characters that the Write operations hand to the stream. For writers
    // that fill a buffer sized beforehand.
    static char* FormatRecord(char* p, uint8_t TypeRec, uint16_t Offset, const uint8_t* pData,
                              uint8_t Size);
    static constexpr qint64 RecordLength(uint8_t Size) { return 13 + 2 * qint64(Size); }

    // Checksum of the record held in nBytes, OffSet, TypeRec and Data.
    uint8_t CalcCheckSum() const;
    // Copies the nBytes data bytes of the record last read.
    void CopyData(uint8_t* pData) const;

    uint8_t GetNumDataBytes() const { return nBytes; }
    uint16_t GetLoadOffSet() const { return OffSet; }
    uint32_t GetBaseAddress() const { return LinearBaseAddress; }

    // Why the last ReadRecord refused its line, and that in words for the user
    // ("lower-case digit", "line does not end with CR LF", ...); empty for hfNone.
    THexFault GetFault() const { return Fault; }
    QString FaultText() const;

    // The record: its text (TxtLen characters of TxtLine, from the colon), its data bytes
    // followed by the checksum at index nBytes, and its fields.
    char TxtLine[kMaxLine] = {};
    int TxtLen = 0;
    uint8_t Data[256] = {};
    uint8_t nBytes = 0;
    uint8_t TypeRec = 0;
    uint8_t Checksum = 0;
    uint16_t OffSet = 0;
    uint32_t LinearBaseAddress = 0;
    THexFault Fault = THexFault::hfNone;

private:
    int8_t Refuse(int8_t code, THexFault fault) {
        Fault = fault;
        return code;
    }
    void WriteRecord(TMemoryStream& Ms);
};
