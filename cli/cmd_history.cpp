// history and stick-report: what was written where, and what is on a stick now.
#include "catalogue/pc_listing.h"
#include "cli/cli_commands.h"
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

void NoteDamaged(int damaged) {
    if (damaged > 0) {
        err() << "zentrivo-tool: " << damaged << " damaged line(s) of the write history skipped\n";
        err().flush();
    }
}

QString LocalTimeText(const QDateTime& utc) {
    const QLocale locale = QLocale::system();
    const QDateTime local = utc.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), LongTimeFormatWithoutZone(locale));
}

QJsonObject FileJson(const TStickFileReport& f) {
    QJsonObject o;
    o.insert(QStringLiteral("family"), SystemName(f.Family));
    o.insert(QStringLiteral("target"), f.TargetName);
    o.insert(QStringLiteral("path"), QDir::toNativeSeparators(f.Path));
    o.insert(QStringLiteral("size"), double(f.Size));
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

} // namespace

int CmdHistory(Args& args) {
    const auto family = args.Option(QStringLiteral("family"));
    const auto stick = args.Option(QStringLiteral("stick"));
    const bool json = args.Flag(QStringLiteral("json"));
    const bool csv = args.Flag(QStringLiteral("csv"));
    if (!args.Positional().isEmpty())
        throw UsageError(QStringLiteral("unexpected argument %1").arg(args.Positional().first()));
    if (json && csv)
        throw UsageError(QStringLiteral("--json and --csv exclude each other"));
    TWriteHistoryFilter filter;
    if (family) {
        tSystem s;
        if (!SystemFromName(*family, s))
            throw UsageError(QStringLiteral("unknown family \"%1\"").arg(*family));
        filter.Family = SystemName(s);
    }
    filter.StickRoot = stick.value_or(QString());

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
    out().flush();
    NoteDamaged(contents.Damaged);
    return kExitOk;
}

int CmdStickReport(Args& args) {
    const auto stick = args.Option(QStringLiteral("stick"));
    const auto documents = args.Option(QStringLiteral("documents"));
    const bool json = args.Flag(QStringLiteral("json"));
    if (!args.Positional().isEmpty())
        throw UsageError(QStringLiteral("unexpected argument %1").arg(args.Positional().first()));
    if (!stick || stick->isEmpty())
        throw UsageError(QStringLiteral("--stick is required"));
    if (!QFileInfo(*stick).isDir()) {
        err() << "zentrivo-tool: the stick " << QDir::toNativeSeparators(*stick)
              << " cannot be read (no such folder)\n";
        err().flush();
        return kExitFailure;
    }
    const QString docs = documents ? *documents : ConsoleSystem().DocumentsFolder();
    if (docs.isEmpty()) {
        err() << "zentrivo-tool: the documents folder cannot be found\n";
        err().flush();
        return kExitFailure;
    }
    const TWriteHistoryContents history = TWriteHistory(DefaultWriteHistoryPath()).Read();
    TStickReportInput input;
    input.StickRoot = QDir::fromNativeSeparators(*stick);
    input.ProductFolder =
        QDir::cleanPath(Deployment::Compiled().ProductFolderIn(QDir::fromNativeSeparators(docs)));
    input.History = history.Records;
    input.VolumeId = VolumeIdentityOf(*stick).VolumeId;
    const QList<TStickFileReport> files = ReportStick(input);
    if (json) {
        QJsonArray list;
        for (const TStickFileReport& f : files)
            list.append(FileJson(f));
        QJsonObject o;
        o.insert(QStringLiteral("stick"), QDir::toNativeSeparators(*stick));
        o.insert(QStringLiteral("files"), list);
        out() << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
    } else {
        const QLocale locale = QLocale::system();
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

} // namespace cli
