/*
 * Turns download counts, account names and failures into the texts the user sees, escaping
 * server-supplied text so control and direction characters show as visible escapes, and checks a
 * file name before it is used locally. The rest handles a text index whose lines hold kind, name,
 * remote number and local number separated by colons: ParseFileIndxData reads the stored index in
 * decimal, ParseFileIndxDataTemp reads listing lines with the revision taken as hexadecimal,
 * UpdateFileIndxRecordsTemp carries local numbers over by kind and name, and IndexFileText and
 * IndexFileLines write and split the stored text.
 */
#include "web/web_index.h"

#include "platform/file_paths.h"

#include <QHash>
#include <QPair>

// Zero and negative counts share the "No Files" wording, and only a count of 1 takes the singular.
QString DownloadCaption(int count) {
    if (count <= 0)
        return QStringLiteral("No Files to Download");
    if (count == 1)
        return QStringLiteral("1 File to Download");
    return QString::number(count) + QStringLiteral(" Files to Download");
}

// Unlike DownloadCaption there is no singular form: 1 gives "1 Files Downloaded".
QString DownloadRunMessage(int count) {
    if (count <= 0)
        return QStringLiteral("No Files Downloaded");
    return QString::number(count) + QStringLiteral(" Files Downloaded");
}

QString AccountLabel(const QString& displayName) {
    // The maker's own account is shown under the company's name.
    if (displayName == QLatin1String("Dravelle"))
        return QStringLiteral("Connected to Norrowind's account");
    // The display name comes from the server and is escaped before it is shown.
    return QStringLiteral("Connected to ") + EscapeServerText(displayName) +
           QStringLiteral("'s account");
}

QString DownloadStatusText(int number, int count, const QString& name) {
    return QStringLiteral("Downloading %1 of %2: %3").arg(number).arg(count).arg(name);
}

QString ConnectFailedLabel(const QString& reason) {
    // Only the first line of the reason is kept, and one longer than 80 characters is cut to 77
    // plus "...", exactly 80.
    QString shortReason = reason.section(QLatin1Char('\n'), 0, 0);
    if (shortReason.size() > 80)
        shortReason = shortReason.left(77) + QStringLiteral("...");
    return QStringLiteral("Not connected: ") + shortReason;
}

QString EscapeServerText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // 0x202A-0x202E and 0x2066-0x2069 are the Unicode embedding, override and isolate
        // controls, which reorder how the surrounding text is displayed.
        const bool bidi = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x") +
                   QString::number(uint(u), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        else if (bidi)
            out += QStringLiteral("\\u") + QString::number(uint(u), 16).toUpper();
        else
            out += c;
    }
    return out;
}

QString UnsafeNameReason(const QString& name) {
    // The checks that apply everywhere run first, and only a name that passes all of them reaches
    // NameProblemOnThisSystem.
    if (name.isEmpty())
        return QStringLiteral("the name is empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("the name is \"%1\"").arg(name);
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("the name holds a folder separator");
        if (c == QLatin1Char(':'))
            return QStringLiteral("the name holds \":\"");
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("the name holds a control character");
    }
    return NameProblemOnThisSystem(name);
}

QStringList SplitIndexLine(const QString& line) {
    // The result always has four fields; only the first three colons split, so "File:a:26:0:x"
    // gives "File", "a", "26", "0:x", and missing fields stay empty.
    QStringList fields(4);
    int field = 0;
    for (const QChar c : line) {
        if (c == QLatin1Char(':') && field < 3)
            ++field;
        else
            fields[field] += c;
    }
    return fields;
}

namespace {

TResult<quint64> ReadNumber(const QString& text, int base) {
    if (text.isEmpty())
        return TResult<quint64>::Failure(QStringLiteral("The number is missing."));
    quint64 value = 0;
    for (const QChar c : text) {
        int d = -1;
        const char16_t u = c.unicode();
        // Only ASCII digits, plus a-f or A-F in base 16, count; a sign, a space or a "0x" prefix
        // fails as not a number.
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        if (d < 0)
            return TResult<quint64>::Failure(
                QStringLiteral("\"%1\" is not a %2 number.")
                    .arg(EscapeServerText(text),
                         base == 16 ? QStringLiteral("hexadecimal") : QStringLiteral("decimal")));
        // value * base + d fits in 64 bits exactly when value <= (max - d) / base, tested before
        // the multiply: in base 10 "18446744073709551615" passes and "18446744073709551616" fails
        // at its last digit.
        if (value > (~quint64(0) - quint64(d)) / quint64(base))
            return TResult<quint64>::Failure(
                QStringLiteral("\"%1\" is too large for a 64-bit number.")
                    .arg(EscapeServerText(text)));
        value = value * quint64(base) + quint64(d);
    }
    return TResult<quint64>::Success(value);
}

} // namespace

TResult<quint64> ReadDecimalField(const QString& field) {
    return ReadNumber(field, 10);
}
TResult<quint64> ReadHexField(const QString& field) {
    return ReadNumber(field, 16);
}

TResult<quint64> ListingRevision(const QString& revisionText) {
    // An empty revision reads as 0 rather than failing; other failures get "The revision " before
    // the quoted text.
    if (revisionText.isEmpty())
        return TResult<quint64>::Success(0);
    auto r = ReadHexField(revisionText);
    if (!r)
        r.UserText = QStringLiteral("The revision ") + r.UserText;
    return r;
}

TResult<quint64> IndexRevision(quint64 listingRevision) {
    // The decimal text of the number is read again as hexadecimal, so 26 becomes 0x26 = 38, the
    // value ParseFileIndxDataTemp gets from ListingLine's text; from 10^16 upward the text has 17
    // digits and fails as too large.
    auto r = ReadHexField(QString::number(listingRevision));
    if (!r)
        r.UserText = QStringLiteral("The revision %1 read once more as hexadecimal is too large "
                                    "for a 64-bit number.")
                         .arg(listingRevision);
    return r;
}

QString ListingLine(bool isDir, const QString& name, quint64 listingRevision) {
    // The revision is written in decimal, e.g. "File:a.txt:26".
    return (isDir ? QStringLiteral("Dir:") : QStringLiteral("File:")) + name + QLatin1Char(':') +
           QString::number(listingRevision);
}

TLocalIndex ParseFileIndxData(const QStringList& lines) {
    TLocalIndex result;
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        const QStringList f = SplitIndexLine(line);
        tFileDataDropBox e;
        // Any kind other than "Dir" is stored as "File"; an empty number field keeps the record's
        // default and does not make the line unreadable.
        e.DirFile = f[0] == QLatin1String("Dir") ? QStringLiteral("Dir") : QStringLiteral("File");
        e.FileName = f[1];
        bool readable = true;
        if (!f[2].isEmpty()) {
            const auto r = ReadDecimalField(f[2]);
            readable = readable && r.Ok;
            e.RemoteIndx = r.Value;
        }
        if (!f[3].isEmpty()) {
            const auto r = ReadDecimalField(f[3]);
            readable = readable && r.Ok;
            e.LocalIndx = r.Value;
        }
        // A line with an unreadable number is not kept but reported, escaped, in Unreadable.
        if (readable)
            result.Data.FileRecord.push_back(std::move(e));
        else
            result.Unreadable << EscapeServerText(line);
    }
    return result;
}

TResult<tFileIndxData> ParseFileIndxDataTemp(const QStringList& listingLines) {
    tFileIndxData data;
    data.FileRecord.reserve(size_t(listingLines.size()));
    for (const QString& line : listingLines) {
        const QStringList f = SplitIndexLine(line);
        tFileDataDropBox e;
        e.DirFile = f[0];
        e.FileName = f[1];
        // The revision field is read as hexadecimal and the first bad one fails the whole parse;
        // the kind is kept as written and empty lines are not skipped.
        if (!f[2].isEmpty()) {
            const auto r = ReadHexField(f[2]);
            if (!r)
                return TResult<tFileIndxData>::Failure(
                    QStringLiteral("The revision of \"%1\": %2")
                        .arg(EscapeServerText(f[1]), r.UserText));
            e.RemoteIndx = r.Value;
        }
        data.FileRecord.push_back(std::move(e));
    }
    return TResult<tFileIndxData>::Success(std::move(data));
}

void UpdateFileIndxRecordsTemp(tFileIndxData& published, const tFileIndxData& local) {
    using TFileKey = QPair<QString, QString>;
    QHash<TFileKey, std::vector<quint64>> localNumbers;
    for (const tFileDataDropBox& e : local.FileRecord)
        localNumbers[TFileKey(e.DirFile, e.FileName)].push_back(e.LocalIndx);
    QHash<TFileKey, size_t> seen;
    for (tFileDataDropBox& e : published.FileRecord) {
        const TFileKey key(e.DirFile, e.FileName);
        const size_t k = seen.value(key, 0);
        seen.insert(key, k + 1);
        const auto it = localNumbers.constFind(key);
        e.LocalIndx = (it != localNumbers.cend() && k < it->size()) ? (*it)[k] : 0;
    }
}

int CountFilesToDownload(const tFileIndxData& published) {
    int n = 0;
    for (const tFileDataDropBox& e : published.FileRecord)
        if (e.NeedsDownload())
            ++n;
    return n;
}

QByteArray IndexFileText(const tFileIndxData& published) {
    QString text;
    for (const tFileDataDropBox& e : published.FileRecord)
        text += e.DirFile + QLatin1Char(':') + e.FileName + QLatin1Char(':') +
                QString::number(e.RemoteIndx) + QLatin1Char(':') + QString::number(e.LocalIndx) +
                QStringLiteral("\r\n");
    // Each record ends in CRLF and the text is stored in the local 8-bit encoding, the form
    // IndexFileLines reads back.
    return text.toLocal8Bit();
}

QStringList IndexFileLines(const QByteArray& content) {
    // Splitting on LF and chopping a trailing CR accepts both line ends; the empty piece after the
    // final break is dropped, so "a\r\nb\r\n" gives two lines.
    QStringList lines = QString::fromLocal8Bit(content).split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
