/*
 * Keeps an append-only log of stick writes, one compact JSON object per line. The log is capped by
 * rotating into a single ".1" file, and both files are read back in order. Records convert to and
 * from JSON under fixed keys. A line that fails to parse, or lacks its time, offset, action or
 * outcome, is counted as damaged instead of loaded. FilterHistory narrows the records and orders
 * them newest first for display, and HistoryCsv writes them as quoted CSV whose columns carry the
 * same names as the JSON keys.
 */
#include "usb/write_history.h"

#include "platform/durable_append.h"
#include "platform/safe_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <algorithm>

namespace {

// These keys are the format on disk and match HistoryCsvHeader column for column; renaming one
// makes lines already written lose that field when read.
const QLatin1String kTime("time_utc"), kOffset("utc_offset"), kComputer("computer"), kUser("user"),
    kAction("action"), kFamily("family"), kPcb("pcb_version"), kDescription("description"),
    kSource("source_path"), kSourceSize("source_size"), kSourceSha("source_sha256"),
    kRoot("stick_root"), kLabel("stick_label"), kVolume("volume_id"), kTarget("target_path"),
    kTargetSize("target_size"), kTargetSha("target_sha256"), kSerial("serial_number"),
    kOutcome("outcome"), kReason("reason");

// "+01:00" back to seconds; nothing when it is no offset.
std::optional<int> ParseOffset(const QString& text) {
    // Only the exact "+HH:MM" or "-HH:MM" shape passes, so "Z" or "+0100" give nothing.
    if (text.size() != 6 || (text[0] != QLatin1Char('+') && text[0] != QLatin1Char('-')) ||
        text[3] != QLatin1Char(':'))
        return std::nullopt;
    bool okH = false, okM = false;
    const int h = text.mid(1, 2).toInt(&okH);
    const int m = text.mid(4, 2).toInt(&okM);
    if (!okH || !okM || h > 18 || m > 59)
        return std::nullopt;
    // For example, "-05:30" gives (5*60+30)*60 = 19800, which is returned as -19800.
    const int s = (h * 60 + m) * 60;
    return text[0] == QLatin1Char('-') ? -s : s;
}

} // namespace

QString NormalRoot(const QString& root) {
    QString r = QDir::cleanPath(QDir::fromNativeSeparators(root));
    // Trailing slashes are removed, but a drive root keeps its own: "E:/" stays, "/media/stick/"
    // becomes "/media/stick", and "/" is left as it is.
    while (r.size() > 1 && r.endsWith(QLatin1Char('/')) && !r.endsWith(QLatin1String(":/")))
        r.chop(1);
#ifdef Q_OS_WIN
    // On Windows roots are upper-cased, so "e:\" and "E:/" both become "E:/".
    r = r.toUpper();
#endif
    return r;
}

QString UtcOffsetText(int seconds) {
    // Works on the magnitude in whole minutes and takes the sign separately: -19800 gives a=330,
    // which becomes "-05:30". Leftover seconds are dropped.
    const int a = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(a / 60, 2, 10, QLatin1Char('0'))
        .arg(a % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject TWriteRecord::ToJson() const {
    QJsonObject o;
    // The time is kept in UTC; the local offset has its own field, so local time can be rebuilt.
    o.insert(kTime, Time.toUTC().toString(Qt::ISODateWithMs));
    o.insert(kOffset, UtcOffsetText(UtcOffsetSeconds));
    o.insert(kComputer, ComputerName);
    o.insert(kUser, UserName);
    o.insert(kAction, Action);
    o.insert(kFamily, Family);
    o.insert(kPcb, PcbVersion);
    o.insert(kDescription, Description);
    o.insert(kSource, SourcePath);
    // Sizes go in as doubles because JSON numbers are doubles; -1 means no content and survives
    // the round trip.
    o.insert(kSourceSize, double(SourceSize));
    o.insert(kSourceSha, SourceSha256);
    o.insert(kRoot, StickRoot);
    o.insert(kLabel, StickLabel);
    o.insert(kVolume, VolumeId);
    o.insert(kTarget, TargetPath);
    o.insert(kTargetSize, double(TargetSize));
    o.insert(kTargetSha, TargetSha256);
    // A missing serial number is written as JSON null, not 0, so that 0 remains a real value.
    o.insert(kSerial, SerialNumber ? QJsonValue(double(*SerialNumber)) : QJsonValue());
    o.insert(kOutcome, Outcome);
    o.insert(kReason, Reason);
    return o;
}

std::optional<TWriteRecord> TWriteRecord::FromJson(const QJsonObject& o) {
    TWriteRecord r;
    r.Time = QDateTime::fromString(o.value(kTime).toString(), Qt::ISODateWithMs);
    const auto offset = ParseOffset(o.value(kOffset).toString());
    r.Action = o.value(kAction).toString();
    r.Outcome = o.value(kOutcome).toString();
    // Without when, what and how it ended a line says nothing an auditor could use.
    if (!r.Time.isValid() || !offset || r.Action.isEmpty() || r.Outcome.isEmpty())
        return std::nullopt;
    // Normalized to UTC so that records compare by Time whatever offset the text carried.
    r.Time = r.Time.toUTC();
    r.UtcOffsetSeconds = *offset;
    r.ComputerName = o.value(kComputer).toString();
    r.UserName = o.value(kUser).toString();
    r.Family = o.value(kFamily).toString();
    r.PcbVersion = o.value(kPcb).toString();
    r.Description = o.value(kDescription).toString();
    r.SourcePath = o.value(kSource).toString();
    // A missing size reads as -1, the same value used for no content.
    r.SourceSize = qint64(o.value(kSourceSize).toDouble(-1));
    r.SourceSha256 = o.value(kSourceSha).toString();
    r.StickRoot = o.value(kRoot).toString();
    r.StickLabel = o.value(kLabel).toString();
    r.VolumeId = o.value(kVolume).toString();
    r.TargetPath = o.value(kTarget).toString();
    r.TargetSize = qint64(o.value(kTargetSize).toDouble(-1));
    r.TargetSha256 = o.value(kTargetSha).toString();
    const QJsonValue serial = o.value(kSerial);
    // A serial number that is not a number, or lies outside 0..4294967295, is dropped instead of
    // being converted into quint32.
    if (serial.isDouble() && serial.toDouble() >= 0 && serial.toDouble() <= 4294967295.0)
        r.SerialNumber = quint32(serial.toDouble());
    r.Reason = o.value(kReason).toString();
    return r;
}

TWriteHistory::TWriteHistory(QString path, qint64 rotateBytes)
    : FPath(std::move(path)), FRotateBytes(rotateBytes) {}

QString TWriteHistory::PreviousPath() const {
    return FPath + QStringLiteral(".1");
}

TOutcome TWriteHistory::RotateIfFull() const {
    const QFileInfo current(FPath);
    // A history still under the cap, or one that does not exist yet, is left alone.
    if (!current.exists() || current.size() < FRotateBytes)
        return TOutcome::Success();
    // The one before the previous goes; the previous file is kept whole.
    if (QFileInfo::exists(PreviousPath()) && !QFile::remove(PreviousPath()))
        return TOutcome::Failure(QStringLiteral("The previous write history cannot be replaced"),
                                 QDir::toNativeSeparators(PreviousPath()) +
                                     QStringLiteral(": cannot be removed"));
    // Afterwards the current path no longer exists, so the next append starts a fresh file; the
    // history spans only this file and the ".1" file.
    return RenameDurably(FPath, PreviousPath());
}

TOutcome TWriteHistory::Append(const TWriteRecord& record) const {
    // Rotation comes first, so a full file is moved aside before the line goes in. When rotation
    // fails, nothing is written and its failure is returned.
    if (const TOutcome rotated = RotateIfFull(); !rotated)
        return rotated;
    QByteArray line = QJsonDocument(record.ToJson()).toJson(QJsonDocument::Compact);
    // The newline ends the record, since Read splits on '\n'; compact JSON contains no newlines of
    // its own.
    line.append('\n');
    return AppendLineDurably(FPath, line);
}

namespace {
void ReadInto(const QString& path, TWriteHistoryContents& out) {
    QFile f(path);
    // A file that cannot be opened, such as a ".1" never created, adds no records and counts no
    // damage.
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        // Trimming also removes a '\r' left by CRLF line ends.
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        const auto record = doc.isObject() ? TWriteRecord::FromJson(doc.object()) : std::nullopt;
        // A line that parses as JSON but lacks a required field counts as damaged too.
        if (error.error != QJsonParseError::NoError || !record) {
            ++out.Damaged;
            continue;
        }
        out.Records.append(*record);
    }
}
} // namespace

TWriteHistoryContents TWriteHistory::Read() const {
    TWriteHistoryContents out;
    // The previous file is read first, so records come out oldest first across a rotation.
    ReadInto(PreviousPath(), out);
    ReadInto(FPath, out);
    return out;
}

QString DefaultWriteHistoryPath() {
    // A fixed file under Qt's writable generic data location; nothing here creates the folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Zentrivo/Write History.jsonl");
}

QList<TWriteRecord> FilterHistory(const QList<TWriteRecord>& records,
                                  const TWriteHistoryFilter& filter) {
    QList<TWriteRecord> out;
    // Normalized once, so it compares directly with each record's normalized root.
    const QString root = NormalRoot(filter.StickRoot);
    for (const TWriteRecord& r : records) {
        if (!filter.Family.isEmpty() && r.Family.compare(filter.Family, Qt::CaseInsensitive) != 0)
            continue;
        // A record matches a stick filter by its normalized root or, when it has one, by a volume
        // id equal to the filter text as given.
        if (!filter.StickRoot.isEmpty() && NormalRoot(r.StickRoot) != root &&
            (r.VolumeId.isEmpty() || r.VolumeId != filter.StickRoot))
            continue;
        out.append(r);
    }
    // Newest first; records of the same moment keep the order they were written in, reversed.
    std::reverse(out.begin(), out.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const TWriteRecord& a, const TWriteRecord& b) { return a.Time > b.Time; });
    return out;
}

QStringList HistoryCsvHeader() {
    return {QStringLiteral("time_utc"),      QStringLiteral("utc_offset"),
            QStringLiteral("computer"),      QStringLiteral("user"),
            QStringLiteral("action"),        QStringLiteral("family"),
            QStringLiteral("pcb_version"),   QStringLiteral("description"),
            QStringLiteral("source_path"),   QStringLiteral("source_size"),
            QStringLiteral("source_sha256"), QStringLiteral("stick_root"),
            QStringLiteral("stick_label"),   QStringLiteral("volume_id"),
            QStringLiteral("target_path"),   QStringLiteral("target_size"),
            QStringLiteral("target_sha256"), QStringLiteral("serial_number"),
            QStringLiteral("outcome"),       QStringLiteral("reason")};
}

namespace {
QByteArray CsvField(const QString& text, bool guardFormula) {
    QString t = text;
    // An embedded quote is doubled, and every field is wrapped in quotes below.
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // A spreadsheet would run a cell that starts like a formula (a file name can).
    if (guardFormula && !t.isEmpty() && QStringLiteral("=+-@").contains(t[0]))
        t.prepend(QLatin1Char('\''));
    return '"' + t.toUtf8() + '"';
}

QString SizeText(qint64 size) {
    // A size of -1 gives an empty cell rather than "-1".
    return size < 0 ? QString() : QString::number(size);
}
} // namespace

QByteArray HistoryCsv(const QList<TWriteRecord>& records) {
    QByteArray out;
    const auto line = [&out](const QStringList& fields) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i)
                out.append(',');
            // The offset column is exempt because every offset starts with + or -, which the guard
            // would otherwise prefix.
            out.append(CsvField(fields[i], i != 1)); // 1: the offset, "-05:00"
        }
        // Every row ends in CRLF, the header included.
        out.append("\r\n");
    };
    line(HistoryCsvHeader());
    for (const TWriteRecord& r : records)
        line({r.Time.toUTC().toString(Qt::ISODateWithMs),
              UtcOffsetText(r.UtcOffsetSeconds),
              r.ComputerName,
              r.UserName,
              r.Action,
              r.Family,
              r.PcbVersion,
              r.Description,
              r.SourcePath,
              SizeText(r.SourceSize),
              r.SourceSha256,
              r.StickRoot,
              r.StickLabel,
              r.VolumeId,
              r.TargetPath,
              SizeText(r.TargetSize),
              r.TargetSha256,
              r.SerialNumber ? QString::number(*r.SerialNumber) : QString(),
              r.Outcome,
              r.Reason});
    return out;
}
