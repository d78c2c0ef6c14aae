/*
 * Implements the firmware-file commands to-hex, to-dfu, check and info on top of tDFUFile and the
 * conversion helpers. Each input is read through ReadInputFile or vetted by RefuseUnsafeInput, and
 * to-hex and to-dfu refuse an output that names the input before anything is converted. to-hex
 * runs the container check on a second thread and lets a failed check override the conversion's
 * result. info decodes the header, block layout and suffix without trusting them. Failures are
 * printed on stderr and become kExitFailure.
 */
#include "cli/cli_common.h"
#include "formats/DFUFile.h"
#include "formats/devtools_convert.h"

#include <QDir>
#include <QJsonArray>
#include <future>

namespace cli {

namespace {

// Success prints nothing; a failed outcome's user text goes to stderr.
int Report(const TConvertOutcome& o) {
    if (o.Ok)
        return kExitOk;
    err() << o.UserText << '\n';
    err().flush();
    return kExitFailure;
}

// Upper-case hex padded with zeros to `digits`: Hex(0x1A, 4) is "001A". A longer value is not cut.
QString Hex(uint32_t v, int digits) {
    return QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// to-hex IN.24d OUT.24h [--sernum N]: what "Write to HEX...." does, with a serial number.
int RunToHex(const TInvocation& call) {
    // Without --sernum the serial number is 0.
    const std::optional<QString> ser = call.Option(QStringLiteral("sernum"));
    const uint32_t serNum = ser ? ParseUInt32(*ser, QStringLiteral("--sernum")) : 0;
    const QStringList& p = call.Positional();
    RefuseOutputOverInput(p[0], p[1]);
    // The container is checked as for the stick before the image replaces anything: an image
    // made from a damaged or foreign file must not look like a good one. The check (its CRC
    // reads every byte) runs on a thread of its own while the image is made, on its own
    // stream over the same bytes.
    TMemoryStream container(ReadInputFile(p[0]));
    const TMemoryStream forCheck = container;
    const QString shown = QDir::toNativeSeparators(p[0]);
    // forCheck and shown are captured by reference, so the future must be read before they go out
    // of scope. Both get calls below happen inside this function.
    std::future<TOutcome> checking = std::async(
        std::launch::async, [&forCheck, &shown] { return CheckContainer(forCheck, shown); });
    // Starts as success. It is replaced only by the future's outcome, either inside the callback
    // or after the conversion.
    TOutcome check = TOutcome::Success();
    tDFUFile converter;
    const TConvertOutcome converted =
        ConvertContainerToHexFile(converter, container, p[1], serNum, [&] {
            check = checking.get();
            return check;
        });
    // A future gives its result once. valid() is false after the callback has taken it, so the
    // result is never read twice.
    if (checking.valid())
        check = checking.get(); // the conversion stopped before it asked
    // A failed check takes precedence over the conversion's own outcome, and both its user text
    // and its log detail are printed.
    if (!check) {
        err() << check.UserText << "\nDetails: " << check.LogDetail << '\n';
        err().flush();
        return kExitFailure;
    }
    return Report(converted);
}

// to-dfu IN.hex OUT.24d: what "Write to DFU...." does.
int RunToDfu(const TInvocation& call) {
    const QStringList& p = call.Positional();
    RefuseOutputOverInput(p[0], p[1]);
    // The converter is given the path, not bytes, so here only the input is vetted.
    RefuseUnsafeInput(p[0]);
    tDFUFile converter;
    return Report(ConvertHexFileToContainer(converter, p[0], p[1]));
}

// check FILE.24d: the result of IsValid by its name.
int RunCheck(const TInvocation& call) {
    const QString& file = call.Positional()[0];
    TMemoryStream ms(ReadInputFile(file));
    tDFUFile converter;
    // The result indexes kNames directly, and the exit code is 0 only for DFU_FILE_OK.
    const tDFU_FILE_ERRORS r = converter.IsValid(ms);
    static const char* const kNames[] = {"DFU_FILE_OK", "DFU_INVALID_SIGNATURE",
                                         "DFU_CHECKSUM_ERROR"};
    if (call.Flag(QStringLiteral("json")))
        PrintJson(QJsonObject{{"file", QDir::toNativeSeparators(file)},
                              {"result", QString::fromLatin1(kNames[r])},
                              {"ok", r == DFU_FILE_OK}});
    else
        out() << kNames[r] << '\n';
    out().flush();
    return r == DFU_FILE_OK ? kExitOk : kExitFailure;
}

// What a container holds, read without trusting any of it.
struct TContainerInfo {
    qint64 Size = 0;
    bool HasHeader = false; // 10 bytes: hardware version, serial number range
    uint32_t HardwareVersion = 0, StartSerial = 0, EndSerial = 0;
    // The blocks WalkContainerBlocks found, and its fault if it found one.
    TContainerLayout Layout;
    bool HasSuffix = false; // 16 bytes
    uint32_t BcdDevice = 0, IdProduct = 0, IdVendor = 0, BcdDfu = 0, BLength = 0;
    QString Signature;
    // ComputedCrc is DfuCrc over every byte except the last four, where StoredCrc sits.
    uint32_t StoredCrc = 0, ComputedCrc = 0;
};

// Each read is guarded by a size check: the header needs at least 10 bytes and the suffix at least
// 16. The suffix is read from the end of the data. Values are assembled little-endian from single
// bytes, so bytes 34 12 at offset 0 give hardware version 0x1234.
TContainerInfo ReadContainerInfo(const TMemoryStream& ms) {
    const QByteArray& b = ms.Bytes();
    auto u8 = [&](qint64 i) { return uint32_t(uint8_t(b[i])); };
    auto le16 = [&](qint64 i) { return u8(i) | u8(i + 1) << 8; };
    auto le32 = [&](qint64 i) { return le16(i) | le16(i + 2) << 16; };
    TContainerInfo info;
    info.Size = b.size();
    info.HasHeader = b.size() >= 10;
    if (info.HasHeader) {
        info.HardwareVersion = le16(0);
        info.StartSerial = le32(2);
        info.EndSerial = le32(6);
    }
    info.Layout = WalkContainerBlocks(ms);
    info.HasSuffix = b.size() >= 16;
    if (info.HasSuffix) {
        // From offset s come bcdDevice, idProduct, idVendor and bcdDFU at two bytes each, then
        // three signature bytes, then bLength, then the four-byte CRC.
        const qint64 s = b.size() - 16;
        info.BcdDevice = le16(s);
        info.IdProduct = le16(s + 2);
        info.IdVendor = le16(s + 4);
        info.BcdDfu = le16(s + 6);
        // The signature is shown as upper-case hex of its three bytes, not decoded as text.
        info.Signature = QString::fromLatin1(b.mid(s + 8, 3).toHex().toUpper());
        info.BLength = u8(s + 11);
        info.StoredCrc = le32(s + 12);
        info.ComputedCrc =
            DfuCrc(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size() - 4));
    }
    return info;
}

void PrintInfoText(const TContainerInfo& i) {
    out() << "size: " << i.Size << '\n';
    if (i.HasHeader)
        out() << "hardware version: 0x" << Hex(i.HardwareVersion, 4)
              << "\nstart serial number: " << i.StartSerial
              << "\nend serial number: " << i.EndSerial << '\n';
    // Blocks are numbered from 1 in the text output.
    int n = 0;
    for (const TContainerBlock& blk : i.Layout.Blocks)
        out() << "block " << ++n << ": address 0x" << Hex(blk.Address, 8) << " length "
              << blk.Length << '\n';
    if (i.HasSuffix)
        out() << "bcdDevice: 0x" << Hex(i.BcdDevice, 4) << "\nidProduct: 0x" << Hex(i.IdProduct, 4)
              << "\nidVendor: 0x" << Hex(i.IdVendor, 4) << "\nbcdDFU: 0x" << Hex(i.BcdDfu, 4)
              << "\nsignature: " << i.Signature << "\nbLength: " << i.BLength << "\ndwCRC: 0x"
              << Hex(i.StoredCrc, 8) << ' '
              << (i.StoredCrc == i.ComputedCrc
                      ? QStringLiteral("(holds)")
                      : QStringLiteral("(does not hold; computed 0x%1)").arg(Hex(i.ComputedCrc, 8)))
              << '\n';
}

void PrintInfoJson(const TContainerInfo& i) {
    QJsonArray blocks;
    for (const TContainerBlock& blk : i.Layout.Blocks)
        blocks.append(
            QJsonObject{{"address", qint64(blk.Address)}, {"length", qint64(blk.Length)}});
    // fault is null when the block walk found none.
    QJsonObject doc{{"size", i.Size},
                    {"blocks", blocks},
                    {"fault", i.Layout.Ok() ? QJsonValue() : QJsonValue(i.Layout.Fault)}};
    // The header and suffix keys are left out, rather than set to null, when the file is too short
    // to hold them.
    if (i.HasHeader)
        doc.insert("header", QJsonObject{{"hardwareVersion", qint64(i.HardwareVersion)},
                                         {"startSerialNumber", qint64(i.StartSerial)},
                                         {"endSerialNumber", qint64(i.EndSerial)}});
    if (i.HasSuffix)
        doc.insert("suffix", QJsonObject{{"bcdDevice", qint64(i.BcdDevice)},
                                         {"idProduct", qint64(i.IdProduct)},
                                         {"idVendor", qint64(i.IdVendor)},
                                         {"bcdDFU", qint64(i.BcdDfu)},
                                         {"signature", i.Signature},
                                         {"bLength", qint64(i.BLength)},
                                         {"dwCRC", qint64(i.StoredCrc)},
                                         {"computedCRC", qint64(i.ComputedCrc)},
                                         {"crcHolds", i.StoredCrc == i.ComputedCrc}});
    PrintJson(doc);
}

// info FILE.24d: header, blocks, suffix and whether the CRC holds.
int RunInfo(const TInvocation& call) {
    const TMemoryStream ms(ReadInputFile(call.Positional()[0]));
    const TContainerInfo info = ReadContainerInfo(ms);
    if (call.Flag(QStringLiteral("json")))
        PrintInfoJson(info);
    else
        PrintInfoText(info);
    out().flush();
    // The exit status depends on the block walk alone: a CRC that does not hold is printed but
    // does not fail the command.
    if (!info.Layout.Ok()) {
        err() << info.Layout.Fault << '\n';
        err().flush();
        return kExitFailure;
    }
    return kExitOk;
}

// The Details strings are the command's help text; --sernum is the only option to-hex takes.
const TRegisteredCommand kToHex({
    .Name = "to-hex",
    .Section = TSection::Firmware,
    .Arguments = "IN.24d OUT.24h",
    .MinPositional = 2,
    .MaxPositional = 2,
    .Summary = "convert a firmware container into an Intel HEX image",
    .Options = {{"sernum", "N", "serial number written raw at the image's start (default 0)"}},
    .Details = {"The container must pass the check the stick write makes (signature, CRC, "
                "blocks);",
                "otherwise nothing is written and an older OUT stays as it was."},
    .Run = RunToHex,
});

const TRegisteredCommand kToDfu({
    .Name = "to-dfu",
    .Section = TSection::Firmware,
    .Arguments = "IN.hex OUT.24d",
    .MinPositional = 2,
    .MaxPositional = 2,
    .Summary = "convert an Intel HEX file into a firmware container with DFU suffix",
    .Details = {"IN must have CR LF line ends and upper-case digits; a refused file is named "
                "with its",
                "line and the reason, e.g. \"Invalid Intel Hex file format (line 1: line does not "
                "end",
                "with CR LF)\"."},
    .Run = RunToDfu,
});

const TRegisteredCommand kCheck({
    .Name = "check",
    .Section = TSection::Firmware,
    .Arguments = "FILE.24d",
    .MinPositional = 1,
    .MaxPositional = 1,
    .Summary = "check a firmware container's signature and checksum",
    .Options = {JsonOption()},
    .Details = {"Text: DFU_FILE_OK, DFU_INVALID_SIGNATURE or DFU_CHECKSUM_ERROR; exit 1 unless "
                "DFU_FILE_OK.",
                "--json: {\"file\": \"...\", \"result\": \"DFU_FILE_OK\", \"ok\": true}"},
    .Run = RunCheck,
});

const TRegisteredCommand kInfo({
    .Name = "info",
    .Section = TSection::Firmware,
    .Arguments = "FILE.24d",
    .MinPositional = 1,
    .MaxPositional = 1,
    .Summary = "show a firmware container's header, blocks and suffix",
    .Options = {JsonOption()},
    .Details = {"Exit 1 when the blocks run past the data area (the fault on stderr).",
                "--json: {\"size\": bytes, \"header\": {\"hardwareVersion\", "
                "\"startSerialNumber\", \"endSerialNumber\"},",
                "  \"blocks\": [{\"address\", \"length\"}, ...], \"suffix\": {\"bcdDevice\", "
                "\"idProduct\", \"idVendor\",",
                "  \"bcdDFU\", \"signature\": \"hex\", \"bLength\", \"dwCRC\", \"computedCRC\", "
                "\"crcHolds\": true},",
                "  \"fault\": null or text}; numbers are JSON numbers; header and suffix are "
                "absent in a file",
                "  too short to hold them."},
    .Run = RunInfo,
});

} // namespace

} // namespace cli
