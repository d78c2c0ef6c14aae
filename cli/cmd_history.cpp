// history and stick-report: what was written where, and what is on a stick now.
#include "catalogue/pc_listing.h"
#include "cli/cli_common.h"
#include "core/deploy_constants.h"
#include "platform/volume_identity.h"
#include "usb/stick_report.h"
#include "usb/write_history.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

namespace {

// Writes nothing unless the history read skipped at least one line. The warning goes to standard
// error and is flushed at once so it is not left sitting in a buffer.
void NoteDamaged(int damaged) {
    if (damaged > 0) {
        err() << "zentrivo-tool: " << damaged << " damaged line(s) of the write history skipped\n";
        err().flush();
    }
}

// Converts the UTC record time to local time, then formats it with the system locale: the short
// date format and a long time format without the zone. Only the text output uses this; JSON takes
// each record's own ToJson form.
QString LocalTimeText(const QDateTime& utc) {
    const QLocale locale = QLocale::system();
    const QDateTime local = utc.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), LongTimeFormatWithoutZone(locale));
}

// Builds one --json entry per stick file, with the keys the command's Details list. Paths go out
// with native separators, and the size is stored as a JSON number through double. A missing serial
// number or a missing history record becomes null.
QJsonObject FileJson(const TStickFileReport& f) {
    QJsonObject o;
    o.insert(QStringLiteral("family"), SystemName(f.Family));
    o.insert(QStringLiteral("target"), f.TargetName);
    o.insert(QStringLiteral("path"), QDir::toNativeSeparators(f.Path));
    o.insert(QStringLiteral("size"), double(f.Size));
    // An invalid modified time becomes an empty string, not null, unlike serial_number and written
    // below.
    o.insert(QStringLiteral("modified"),
             f.Modified.isValid() ? f.Modified.toString(Qt::ISODate) : QString());
    o.insert(QStringLiteral("sha256"), f.Sha256);
    o.insert(QStringLiteral("what"), f.What());
    o.insert(QStringLiteral("description"), f.Description);
    o.insert(QStringLiteral("pcb_version"), f.PcbVersion);
    o.insert(QStringLiteral("pc_file"), QDir::toNativeSeparators(f.PcFile));
    o.insert(QStringLiteral("serial_number"),
             f.SerialNumber ? QJsonValue(double(*f.SerialNumber)) : QJsonValue());
    o.insert(QStringLiteral("container"), QDir::toNativeSeparators(f.Container));
    o.insert(QStringLiteral("written"), f.Written ? QJsonValue(f.Written->ToJson()) : QJsonValue());
    o.insert(QStringLiteral("problem"), f.Problem);
    return o;
}

// Reads the whole write history and keeps the records that match --family and --stick. It prints
// them as JSON, CSV or tab-separated text. In each of the three formats the damaged-line warning
// follows on standard error.
int RunHistory(const TInvocation& call) {
    const auto family = call.Option(QStringLiteral("family"));
    const auto stick = call.Option(QStringLiteral("stick"));
    const bool json = call.Flag(QStringLiteral("json"));
    const bool csv = call.Flag(QStringLiteral("csv"));
    // Choosing both formats is a usage error, raised before the history file is opened.
    if (json && csv)
        throw EUsageError(QStringLiteral("--json and --csv exclude each other"));
    TWriteHistoryFilter filter;
    // The filter stores the name SystemName gives for the parsed family, not the text as typed. An
    // unknown name stops the command as a usage error.
    if (family) {
        tSystem s;
        if (!SystemFromName(*family, s))
            throw EUsageError(QStringLiteral("unknown family \"%1\"").arg(*family));
        filter.Family = SystemName(s);
    }
    filter.StickRoot = stick.value_or(QString());

    // The damaged count is kept next to the records. JSON reports it as damaged_lines, and every
    // format still ends with NoteDamaged.
    const TWriteHistoryContents contents = TWriteHistory(DefaultWriteHistoryPath()).Read();
    const QList<TWriteRecord> records = FilterHistory(contents.Records, filter);
    if (json) {
        QJsonArray list;
        for (const TWriteRecord& r : records)
            list.append(r.ToJson());
        QJsonObject o;
        o.insert(QStringLiteral("records"), list);
        o.insert(QStringLiteral("damaged_lines"), contents.Damaged);
        out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
    } else if (csv) {
        out() << QString::fromUtf8(HistoryCsv(records));
    } else {
        // Text mode writes ten tab-separated fields per record in the order the Details give. A
        // record without a serial number gets an empty field, so every line keeps the same column
        // count.
        for (const TWriteRecord& r : records)
            out() << QStringList{LocalTimeText(r.Time),
                                 r.Action,
                                 r.Family,
                                 r.PcbVersion,
                                 r.Description,
                                 r.SourcePath,
                                 r.TargetPath,
                                 r.SerialNumber ? QString::number(*r.SerialNumber) : QString(),
                                 r.Outcome,
                                 r.Reason}
                         .join(QLatin1Char('\t'))
                  << '\n';
    }
    // Standard output is flushed before NoteDamaged writes to standard error, so the records come
    // out before the warning.
    out().flush();
    NoteDamaged(contents.Damaged);
    return kExitOk;
}

// Describes each family target file under a stick root, matched against the PC folders under the
// documents folder and against the write history. The result is printed as JSON or tab-separated
// text. A stick folder or documents folder that cannot be found ends with exit 1 and a message,
// not a usage error.
int RunStickReport(const TInvocation& call) {
    const QString stick = call.Required(QStringLiteral("stick"));
    const auto documents = call.Option(QStringLiteral("documents"));
    const bool json = call.Flag(QStringLiteral("json"));
    // Required returns the option's text, and an empty text is still rejected here as a usage
    // error.
    if (stick.isEmpty())
        throw EUsageError(QStringLiteral("--stick needs the stick's root"));
    if (!QFileInfo(stick).isDir()) {
        err() << "zentrivo-tool: the stick " << QDir::toNativeSeparators(stick)
              << " cannot be read (no such folder)\n";
        err().flush();
        return kExitFailure;
    }
    // --documents replaces the system's documents folder entirely. An empty result from the system
    // lookup ends the command.
    const QString docs = documents ? *documents : TConsoleSystem().DocumentsFolder();
    if (docs.isEmpty()) {
        err() << "zentrivo-tool: the documents folder cannot be found\n";
        err().flush();
        return kExitFailure;
    }
    const TWriteHistoryContents history = TWriteHistory(DefaultWriteHistoryPath()).Read();
    TStickReportInput input;
    // The report input uses forward-slash paths: the stick root and the documents folder are
    // converted from native separators, and the product folder path is cleaned. Paths in the
    // output are converted back to native form.
    input.StickRoot = QDir::fromNativeSeparators(stick);
    input.ProductFolder =
        QDir::cleanPath(TDeployment::Compiled().ProductFolderIn(QDir::fromNativeSeparators(docs)));
    input.History = history.Records;
    input.VolumeId = VolumeIdentityOf(stick).VolumeId;
    const QList<TStickFileReport> files = ReportStick(input);
    if (json) {
        QJsonArray list;
        for (const TStickFileReport& f : files)
            list.append(FileJson(f));
        QJsonObject o;
        o.insert(QStringLiteral("stick"), QDir::toNativeSeparators(stick));
        o.insert(QStringLiteral("files"), list);
        out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
    } else {
        // The text form passes the system locale to the DOS date and time columns and to What. The
        // JSON form calls What() without a locale.
        const QLocale locale = QLocale::system();
        // Each line has five fields: family name, the family's USB folder name joined to the
        // target name with a slash, DOS date, DOS time, and what the file is.
        for (const TStickFileReport& f : files)
            out() << QStringList{SystemName(f.Family),
                                 UsbFolderNames(f.Family) + QLatin1Char('/') + f.TargetName,
                                 DosDateText(f.DosDateTime, locale),
                                 DosTimeText(f.DosDateTime, locale), f.What(locale)}
                         .join(QLatin1Char('\t'))
                  << '\n';
    }
    out().flush();
    NoteDamaged(history.Damaged);
    return kExitOk;
}

// Registers "history" in the Records section. The Details text is the help for the three output
// formats RunHistory writes.
const TRegisteredCommand kHistory({
    .Name = "history",
    .Section = TSection::Records,
    .Summary = "the write history: every write and wipe onto a stick, newest first, from the "
               "program and the tool alike, whatever its end",
    .Options = {{"family", "FAMILY", "only the writes of this family"},
                {"stick", "ROOT", "only the writes onto this stick"},
                JsonOption(),
                {"csv", "", "print the records as CSV instead of text"}},
    .Details = {"Text: one line per record, fields tab-separated: local time, action, family, "
                "PCB, description,",
                "source, target, serial number, outcome, reason. --json and --csv exclude each "
                "other.",
                "--json: {\"records\": [{\"time_utc\", \"utc_offset\", \"computer\", "
                "\"user\", \"action\", \"family\", \"pcb_version\",",
                "  \"description\", \"source_path\", \"source_size\", \"source_sha256\", "
                "\"stick_root\", \"stick_label\", \"volume_id\",",
                "  \"target_path\", \"target_size\", \"target_sha256\", \"serial_number\" "
                "or null, \"outcome\", \"reason\"}, ...],",
                "  \"damaged_lines\": count}"},
    .Run = RunHistory,
});

// The trailing true marks --stick as required, and RunStickReport also rejects an empty value.
const TRegisteredCommand kStickReport({
    .Name = "stick-report",
    .Section = TSection::Records,
    .Summary = "what each family's target files on a stick are, found by their content (the PC "
               "folders under DIR, the documents folder by default, and the write history)",
    .Options = {{"stick", "ROOT", "the stick's root", true},
                {"documents", "DIR", "the documents folder (default: the user's)"},
                JsonOption()},
    .Details = {"Text: one line per target file, fields tab-separated: family, path on the "
                "stick, date, time, what it is:",
                "the PC file's description and PCB version, the V8800 image's serial and "
                "container, \"written here on ...\"",
                "from the history, else \"Unknown — not in the PC folder\".",
                "--json: {\"stick\": \"...\", \"files\": [{\"family\", \"target\", "
                "\"path\", \"size\", \"modified\", \"sha256\", \"what\",",
                "  \"description\", \"pcb_version\", \"pc_file\", \"serial_number\" or "
                "null, \"container\", \"written\": a history",
                "  record or null, \"problem\"}, ...]}"},
    .Run = RunStickReport,
});

} // namespace

} // namespace cli
