#include "formats/intelhex.h"

#include <array>
#include <cstring>

namespace {

// Value of an upper-case hexadecimal digit, or -1. Lower-case digits are not read: this
// program and the boards exchange upper case only, so such a file came from elsewhere.
constexpr std::array<int8_t, 256> MakeDigitTable() {
    std::array<int8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = -1;
    for (int i = 0; i < 10; ++i)
        t[size_t('0' + i)] = int8_t(i);
    for (int i = 0; i < 6; ++i)
        t[size_t('A' + i)] = int8_t(10 + i);
    return t;
}
constexpr std::array<int8_t, 256> kDigit = MakeDigitTable();
constexpr char kHexDigits[] = "0123456789ABCDEF";

THexFault DigitFault(const char* p) {
    const char c = kDigit[uint8_t(p[0])] < 0 ? p[0] : p[1];
    return c >= 'a' && c <= 'f' ? THexFault::hfLowerCaseDigit : THexFault::hfNotHexDigit;
}

// The byte from two digits at p, or -1 when either is not an upper-case digit.
inline int DecodeByte(const char* p) {
    const int hi = kDigit[uint8_t(p[0])];
    const int lo = kDigit[uint8_t(p[1])];
    if ((hi | lo) < 0)
        return -1;
    return (hi << 4) | lo;
}

// The two upper-case digits of every byte value, so a byte is written with one copy.
struct THexPairs {
    char P[256][2];
    constexpr THexPairs() : P() {
        for (int i = 0; i < 256; ++i) {
            P[i][0] = kHexDigits[i >> 4];
            P[i][1] = kHexDigits[i & 0x0F];
        }
    }
};
constexpr THexPairs kPairs;

inline char* EncodeByte(char* p, uint8_t v) {
    std::memcpy(p, kPairs.P[v], 2);
    return p + 2;
}

// The line taken from the stream: the bytes stored in the line buffer and the bytes consumed.
struct TLineTaken {
    qint64 Stored;
    qint64 Consumed;
};

// Takes bytes up to CR (consumed, not stored, with an LF right after it), the end of the
// stream, or a full line buffer, whichever comes first.
TLineTaken TakeLine(TMemoryStream& Ms, char* line, int lineSize) {
    const qint64 available = Ms.Size() - Ms.Position();
    const char* p = available > 0 ? Ms.Memory() + Ms.Position() : nullptr;
    const qint64 window = qMin<qint64>(qMax<qint64>(available, 0), lineSize);
    const void* cr = window > 0 ? std::memchr(p, '\r', size_t(window)) : nullptr;
    const qint64 stored = cr ? static_cast<const char*>(cr) - p : window;
    qint64 consumed = stored;
    if (cr) {
        ++consumed;
        if (consumed < available && p[consumed] == '\n')
            ++consumed;
    }
    if (stored > 0)
        std::memcpy(line, p, size_t(stored));
    Ms.Seek(consumed, TMemoryStream::soCurrent);
    return {stored, consumed};
}

// Decodes `count` digit pairs into `data`, adding each byte to `sum`; false when any digit
// is bad (a digit's value is -1, so one OR over them all tells).
bool DecodeBytes(const char* d, int count, uint8_t* data, unsigned& sum) {
    int bad = 0;
    for (int i = 0; i < count; ++i, d += 2) {
        const int hi = kDigit[uint8_t(d[0])];
        const int lo = kDigit[uint8_t(d[1])];
        bad |= hi | lo;
        data[i] = uint8_t((hi << 4) | lo);
        sum += data[i];
    }
    return bad >= 0;
}

} // namespace

int8_t tIntelHexUtils::ReadRecord(TMemoryStream& Ms, uint32_t& BytesRead) {
    Fault = THexFault::hfNone;
    const auto [stored, consumed] = TakeLine(Ms, TxtLine, kMaxLine);
    TxtLen = int(stored);
    BytesRead = uint32_t(consumed);

    if (stored == 0)
        return Refuse(ihx::ihFormatError,
                      consumed == 0 ? THexFault::hfEndOfText : THexFault::hfEmptyLine);
    if (TxtLine[0] != ':')
        return Refuse(ihx::ihFormatError, THexFault::hfNoColon);
    // The line must hold exactly ":LLAAAATTCC" and the LL data bytes, so a short line,
    // trailing characters or records run together without CR are all rejected rather than
    // decoded from whatever the buffer holds. An LF among them means LF line ends, as
    // tools on Linux write them: say so, as that is the fault the user can mend.
    const int ll = stored >= 3 ? DecodeByte(TxtLine + 1) : 0;
    const qint64 expected = 11 + 2 * qint64(ll);
    if (stored < 11 || stored != expected) {
        if (std::memchr(TxtLine, '\n', size_t(stored)))
            return Refuse(ihx::ihFormatError, THexFault::hfLfLineEnd);
        if (ll < 0)
            return Refuse(ihx::ihFormatError, DigitFault(TxtLine + 1));
        return Refuse(ihx::ihFormatError,
                      stored < 11 ? THexFault::hfTooShort : THexFault::hfLengthMismatch);
    }
    if (ll < 0)
        return Refuse(ihx::ihFormatError, DigitFault(TxtLine + 1));
    const int aHi = DecodeByte(TxtLine + 3);
    const int aLo = DecodeByte(TxtLine + 5);
    const int tt = DecodeByte(TxtLine + 7);
    if ((aHi | aLo | tt) < 0)
        return Refuse(ihx::ihFormatError, DigitFault(TxtLine + (aHi < 0 ? 3 : aLo < 0 ? 5 : 7)));
    // One pass decodes the bytes straight into Data and sums them with the checksum; any
    // bad digit marks the line (a digit's value is -1), and only then is it looked at
    // closer. The record's other fields change only once the whole line decoded.
    unsigned sum = unsigned(ll + aHi + aLo + tt);
    if (!DecodeBytes(TxtLine + 9, ll + 1, Data, sum)) {
        const char* d = TxtLine + 9;
        while (DecodeByte(d) >= 0)
            d += 2;
        return Refuse(ihx::ihFormatError, DigitFault(d));
    }
    nBytes = uint8_t(ll);
    OffSet = uint16_t((aHi << 8) | aLo);
    TypeRec = uint8_t(tt);
    Checksum = Data[nBytes];

    // The record's bytes and its checksum add up to 0 modulo 256 exactly when the
    // checksum is right.
    if ((sum & 0xFF) != 0)
        return Refuse(ihx::ihChecksumError, THexFault::hfChecksum);

    switch (TypeRec) {
    case 0x00:
        return ihx::ihDataRecord;
    case 0x01:
        return ihx::ihEndOfFile;
    case 0x04:
        // The base address comes from exactly two bytes; any other length would take it
        // from the checksum or a stale byte.
        if (nBytes != 2)
            return Refuse(ihx::ihFormatError, THexFault::hfElaLength);
        LinearBaseAddress = uint32_t((Data[0] << 8) | Data[1]) << 16;
        return ihx::ihAddressRecord;
    case 0x05:
        return ihx::ihAddressRecord;
    default:
        return Refuse(ihx::ihUnsupportedType, THexFault::hfUnsupportedType);
    }
}

QString tIntelHexUtils::FaultText() const {
    switch (Fault) {
    case THexFault::hfNone:
        return QString();
    case THexFault::hfEndOfText:
        return QStringLiteral("the text ends without an end-of-file record");
    case THexFault::hfEmptyLine:
        return QStringLiteral("empty line");
    case THexFault::hfNoColon:
        return QStringLiteral("line does not begin with \":\"");
    case THexFault::hfTooShort:
        return QStringLiteral("line is too short for a record");
    case THexFault::hfLowerCaseDigit:
        return QStringLiteral("lower-case digit");
    case THexFault::hfNotHexDigit:
        return QStringLiteral("not a hexadecimal digit");
    case THexFault::hfLfLineEnd:
        return QStringLiteral("line does not end with CR LF");
    case THexFault::hfLengthMismatch:
        return QStringLiteral("line length does not match its byte count");
    case THexFault::hfChecksum:
        return QStringLiteral("checksum error");
    case THexFault::hfElaLength:
        return QStringLiteral("type 04 record does not hold 2 bytes");
    case THexFault::hfUnsupportedType:
        return QStringLiteral("record type %1")
            .arg(QString::number(TypeRec, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    }
    return QString();
}

uint8_t tIntelHexUtils::CalcCheckSum() const {
    unsigned sum = nBytes + (OffSet >> 8) + (OffSet & 0xFF) + TypeRec;
    for (int i = 0; i < nBytes; ++i)
        sum += Data[i];
    return uint8_t(0x100 - (sum & 0xFF));
}

void tIntelHexUtils::CopyData(uint8_t* pData) const {
    std::memcpy(pData, Data, nBytes);
}

char* tIntelHexUtils::FormatRecord(char* p, uint8_t TypeRec, uint16_t Offset, const uint8_t* pData,
                                   uint8_t Size) {
    unsigned sum = Size + (Offset >> 8) + (Offset & 0xFF) + TypeRec;
    *p++ = ':';
    p = EncodeByte(p, Size);
    p = EncodeByte(p, uint8_t(Offset >> 8));
    p = EncodeByte(p, uint8_t(Offset & 0xFF));
    p = EncodeByte(p, TypeRec);
    for (int i = 0; i < Size; ++i) {
        sum += pData[i];
        p = EncodeByte(p, pData[i]);
    }
    p = EncodeByte(p, uint8_t(0x100 - (sum & 0xFF)));
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

void tIntelHexUtils::WriteRecord(TMemoryStream& Ms) {
    Data[nBytes] = CalcCheckSum();
    TxtLen = int(FormatRecord(TxtLine, TypeRec, OffSet, Data, nBytes) - TxtLine);
    Ms.Write(TxtLine, TxtLen);
}

void tIntelHexUtils::WriteSLARecord(TMemoryStream& Ms, uint16_t Segment) {
    nBytes = 4;
    OffSet = 0;
    TypeRec = 0x05;
    Data[0] = uint8_t(Segment >> 8);
    Data[1] = uint8_t(Segment & 0xFF);
    Data[2] = 0;
    Data[3] = 0;
    WriteRecord(Ms);
}

void tIntelHexUtils::WriteELARecord(TMemoryStream& Ms, uint64_t Segment) {
    nBytes = 2;
    OffSet = 0;
    TypeRec = 0x04;
    Data[0] = uint8_t((Segment >> 8) & 0xFF);
    Data[1] = uint8_t(Segment & 0xFF);
    WriteRecord(Ms);
}

void tIntelHexUtils::WriteDataRecord(TMemoryStream& Ms, uint16_t OffsetParm, const uint8_t* pData,
                                     uint8_t Size) {
    nBytes = Size;
    OffSet = OffsetParm;
    TypeRec = 0x00;
    std::memcpy(Data, pData, Size);
    WriteRecord(Ms);
}

void tIntelHexUtils::WriteEOFRecord(TMemoryStream& Ms) {
    nBytes = 0;
    OffSet = 0;
    TypeRec = 0x01;
    WriteRecord(Ms);
}
