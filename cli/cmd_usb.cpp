#include "catalogue/catalogue.h"
#include "cli/cli_commands.h"
#include "formats/DFUFile.h"
#include "formats/memory_stream.h"
#include "platform/usb_devices.h"
#include "usb/stick_writer.h"
#include "usb/usb_messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cli {

namespace {

tDFUFile& Converter() {
    static tDFUFile converter;
    return converter;
}

// The tool's writes and wipes go into the same history as the program's.
TStickWriter RecordingWriter(TRandom16& random) {
    TStickWriter writer(Converter(), random);
    writer.RecordTo(TWriteHistory(DefaultWriteHistoryPath()));
    return writer;
}

// --family, --pcb and --stick as the write request's target.
TStickWriteRequest ReadTarget(Args& args) {
    const auto family = args.Option(QStringLiteral("family"));
    const auto stick = args.Option(QStringLiteral("stick"));
    const auto pcb = args.Option(QStringLiteral("pcb"));
    if (!family)
        throw UsageError(QStringLiteral("--family is required"));
    if (!stick || stick->isEmpty())
        throw UsageError(QStringLiteral("--stick is required"));
    TStickWriteRequest request;
    if (!SystemFromName(*family, request.Family))
        throw UsageError(QStringLiteral("unknown family \"%1\"").arg(*family));
    request.PcbVersion = PcbVersionArg(request.Family, *family, pcb);
    request.StickRoot = *stick;
    return request;
}

int Fail(const QString& text, const QString& detail = QString()) {
    err() << text;
    if (!detail.isEmpty())
        err() << " (" << detail << ')';
    err() << '\n';
    err().flush();
    return kExitFailure;
}

// The writer's report as the tool shows it: the text and the written file, or the text and
// the reason, exit 1.
int Report(const TStickWriteReport& report) {
    if (!report)
        return Fail(report.UserText, report.LogDetail);
    out() << report.UserText << '\t' << QDir::toNativeSeparators(report.WrittenPath) << '\n';
    out().flush();
    return kExitOk;
}

} // namespace

int CmdSticks(Args& args) {
    if (!args.Positional().isEmpty())
        throw UsageError(QStringLiteral("sticks takes no arguments"));
    const auto drives = CreatePlatformDriveProvider();
    for (const QString& root : drives->RemovableDrives())
        out() << QDir::toNativeSeparators(root) << '\t' << drives->VolumeLabel(root) << '\t'
              << drives->FileSystemName(root) << '\t' << drives->DiskSize(root) << '\n';
    out().flush();
    return kExitOk;
}

int CmdWrite(Args& args) {
    const auto file = args.Option(QStringLiteral("file"));
    const auto serialText = args.Option(QStringLiteral("serial"));
    TStickWriteRequest request = ReadTarget(args);
    if (!args.Positional().isEmpty())
        throw UsageError(QStringLiteral("unexpected argument %1").arg(args.Positional().first()));
    if (!file)
        throw UsageError(QStringLiteral("--file is required"));
    if (serialText && request.Family != stV8800)
        throw UsageError(QStringLiteral("--serial is for the V8800 only"));
    request.SourceFile = *file;
    request.SerialNumber = serialText ? Args::UInt32(*serialText, QStringLiteral("--serial")) : 0;
    TSystemRandom16 random;
    return Report(RecordingWriter(random).WriteApplication(request));
}

int CmdWipe(Args& args) {
    const TStickWriteRequest request = ReadTarget(args);
    if (!args.Positional().isEmpty())
        throw UsageError(QStringLiteral("unexpected argument %1").arg(args.Positional().first()));
    TSystemRandom16 random;
    return Report(RecordingWriter(random).WriteWipeFile(request));
}

// The exact bytes that go onto the stick as the V8800 image.
int CmdStickImage(Args& args) {
    const auto serialText = args.Option(QStringLiteral("serial"));
    const QStringList pos = args.Positional();
    if (pos.size() != 2)
        throw UsageError(QStringLiteral("stick-image needs IN.24d and OUT"));
    const quint32 serial = serialText ? Args::UInt32(*serialText, QStringLiteral("--serial")) : 0;
    RefuseOutputOverInput(pos[0], pos[1]);
    const QByteArray container = ReadInputFile(pos[0]);
    TSystemRandom16 random;
    const TResult<QByteArray> image =
        BuildV8800StickImage(container, serial, Converter(), random, QFileInfo(pos[0]).fileName());
    if (!image)
        return Fail(image.UserText, image.LogDetail);
    TMemoryStream(image.Value).SaveToFile(pos[1]); // atomic; throws with the reason
    return kExitOk;
}

} // namespace cli
