/*
 * Implements the stick commands. "sticks" lists removable drives, "write" and "wipe" put an
 * application file or a random wipe file on a stick under the family's target name, and
 * "stick-image" saves the V8800 stick image to a file. Write and wipe share ReadTarget for family,
 * PCB and stick root, and use a TStickWriter from RecordingWriter so each write is recorded in the
 * history. Report turns the writer's report into output and an exit code. One tDFUFile converter,
 * made on first use, serves the writers and stick-image alike.
 */
#include "catalogue/catalogue.h"
#include "cli/cli_common.h"
#include "formats/DFUFile.h"
#include "formats/memory_stream.h"
#include "platform/usb_devices.h"
#include "usb/stick_target.h"
#include "usb/stick_writer.h"
#include "usb/usb_messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <stdexcept>

namespace cli {

namespace {

// A function-local static, constructed on the first call and then shared by every writer and image
// build in the process.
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

// The stick a write goes to: one of the removable drives the system lists (as "sticks" and
// the window list them), so that a mistyped path never fills some other folder or disk;
// with --any-folder, any folder.
QString StickRoot(const TInvocation& call, const QString& stick) {
    // With --any-folder the path is used exactly as typed. Otherwise ListedStickRoot must match it
    // to one of the listed removable drives, and the root it returns, not the typed text, becomes
    // the target.
    if (call.Flag(QStringLiteral("any-folder")))
        return stick;
    const auto drives = CreatePlatformDriveProvider();
    if (const std::optional<QString> root = ListedStickRoot(*drives, stick))
        return *root;
    // Thrown as std::runtime_error rather than EUsageError. The message is converted to the local
    // 8-bit encoding to fit the exception.
    throw std::runtime_error(
        QStringLiteral("%1 is not a removable drive (zentrivo-tool sticks lists them); nothing "
                       "was written. Give --any-folder to write into this folder anyway.")
            .arg(QDir::toNativeSeparators(stick))
            .toLocal8Bit()
            .toStdString());
}

// --family, --pcb and --stick as the write request's target.
TStickWriteRequest ReadTarget(const TInvocation& call) {
    const QString family = call.Required(QStringLiteral("family"));
    const QString stick = call.Required(QStringLiteral("stick"));
    // An empty stick is rejected first. The family is parsed next, then the PCB version, and the
    // removable-drive check runs last.
    if (stick.isEmpty())
        throw EUsageError(QStringLiteral("--stick needs the stick's root"));
    TStickWriteRequest request;
    if (!SystemFromName(family, request.Family))
        throw EUsageError(QStringLiteral("unknown family \"%1\"").arg(family));
    request.PcbVersion = PcbVersionArg(request.Family, family, call.Option(QStringLiteral("pcb")));
    request.StickRoot = StickRoot(call, stick);
    return request;
}

// Writes the text, then the detail in parentheses when there is one, to standard error, and
// returns exit 1.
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
    // A failed report prints its user text and log detail to standard error with exit 1. A success
    // prints the text and the written path, tab-separated.
    if (!report)
        return Fail(report.UserText, report.LogDetail);
    out() << report.UserText << '\t' << QDir::toNativeSeparators(report.WrittenPath) << '\n';
    out().flush();
    return kExitOk;
}

int RunSticks(const TInvocation& call) {
    const auto drives = CreatePlatformDriveProvider();
    const QStringList roots = drives->RemovableDrives();
    if (call.Flag(QStringLiteral("json"))) {
        QJsonArray sticks;
        for (const QString& root : roots) {
            // A negative DiskSize becomes null in JSON. The text line below prints the number
            // unchanged.
            const qint64 size = drives->DiskSize(root);
            sticks.append(QJsonObject{{"root", QDir::toNativeSeparators(root)},
                                      {"label", drives->VolumeLabel(root)},
                                      {"fileSystem", drives->FileSystemName(root)},
                                      {"size", size < 0 ? QJsonValue() : QJsonValue(size)}});
        }
        PrintJson(QJsonObject{{"sticks", sticks}});
        return kExitOk;
    }
    for (const QString& root : roots)
        out() << QDir::toNativeSeparators(root) << '\t' << drives->VolumeLabel(root) << '\t'
              << drives->FileSystemName(root) << '\t' << drives->DiskSize(root) << '\n';
    out().flush();
    return kExitOk;
}

int RunWrite(const TInvocation& call) {
    const auto serialText = call.Option(QStringLiteral("serial"));
    TStickWriteRequest request = ReadTarget(call);
    // --serial is refused for other families before any file is touched. Without it, the V8800
    // serial is 0.
    if (serialText && request.Family != stV8800)
        throw EUsageError(QStringLiteral("--serial is for the V8800 only"));
    request.SourceFile = call.Required(QStringLiteral("file"));
    request.SerialNumber = serialText ? ParseUInt32(*serialText, QStringLiteral("--serial")) : 0;
    TSystemRandom16 random;
    return Report(RecordingWriter(random).WriteApplication(request));
}

int RunWipe(const TInvocation& call) {
    const TStickWriteRequest request = ReadTarget(call);
    TSystemRandom16 random;
    return Report(RecordingWriter(random).WriteWipeFile(request));
}

// The exact bytes that go onto the stick as the V8800 image.
int RunStickImage(const TInvocation& call) {
    const auto serialText = call.Option(QStringLiteral("serial"));
    // The registration fixes the positional count at exactly two, so pos[0] is the input container
    // and pos[1] the output file.
    const QStringList& pos = call.Positional();
    const quint32 serial = serialText ? ParseUInt32(*serialText, QStringLiteral("--serial")) : 0;
    // The check runs before anything is read, so OUT can never overwrite IN.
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

TOption FamilyOption() {
    return {"family", "FAMILY", FamilyChoices(AnyFamily), true};
}
// The help lists only the families for which HasPcbVersions holds.
TOption PcbOption() {
    return {"pcb", "VERSION",
            QStringLiteral("the board's PCB version (%1; default: the page's default)")
                .arg(FamilyChoices(HasPcbVersions, QStringLiteral(", ")))};
}
TOption StickOption() {
    return {"stick", "ROOT", "the stick's root, as \"sticks\" lists it", true};
}
TOption AnyFolderOption() {
    return {"any-folder", "", "write into ROOT even when it is no removable drive"};
}

const TRegisteredCommand kSticks({
    .Name = "sticks",
    .Section = TSection::Sticks,
    .Summary = "list the removable drives: root, label, file system, size",
    .Options = {JsonOption()},
    .Details = {"Text: one line per drive, fields tab-separated; size -1 when the drive cannot "
                "be read.",
                "--json: {\"sticks\": [{\"root\": \"...\", \"label\": \"...\", \"fileSystem\": "
                "\"FAT32\", \"size\": bytes or null}, ...]}"},
    .Run = RunSticks,
});

// Write takes --file and the optional --serial on top of the target options that wipe shares.
const TRegisteredCommand kWrite({
    .Name = "write",
    .Section = TSection::Sticks,
    .Summary = "write an application file to a stick under its target name, as \"Write To USB "
               "Stick\" does",
    .Options = {FamilyOption(),
                PcbOption(),
                {"file", "FILE", "the application file; for V8800 the container", true},
                StickOption(),
                {"serial", "N", "V8800 only: the serial number the image carries (default 0)"},
                AnyFolderOption()},
    .Details = {"The same writer and messages as the window; a file with another family's "
                "extension is",
                "refused (exit 1, nothing written). Prints the message and the written file.",
                "ROOT must be a removable drive that \"sticks\" lists unless --any-folder is "
                "given (exit 1,",
                "nothing written)."},
    .Run = RunWrite,
});

const TRegisteredCommand kWipe({
    .Name = "wipe",
    .Section = TSection::Sticks,
    .Summary = "write a wipe file of random bytes to a stick under the family's target name",
    .Options = {FamilyOption(), PcbOption(), StickOption(), AnyFolderOption()},
    .Details = {"ROOT must be a removable drive that \"sticks\" lists unless --any-folder is "
                "given (exit 1,",
                "nothing written)."},
    .Run = RunWipe,
});

// Stick-image needs no stick and takes only --serial. Both positional arguments are required.
const TRegisteredCommand kStickImage({
    .Name = "stick-image",
    .Section = TSection::Sticks,
    .Arguments = "IN.24d OUT",
    .MinPositional = 2,
    .MaxPositional = 2,
    .Summary = "save the exact Intel HEX image that goes onto the stick as crane_fw.24h",
    .Options = {{"serial", "N", "the serial number the image carries (default 0)"}},
    .Run = RunStickImage,
});

} // namespace

} // namespace cli
