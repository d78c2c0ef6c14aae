/*
 * Reads, checks and writes the update control file: UTF-8 "Key: value" lines that start with
 * "Format: 1", then one Version line and one or more File lines of size, SHA-256 and relative
 * name. ParseUpdateControl stops at the first bad line and returns a failure naming that line,
 * using ParseVersion and IsSafeUpdateName for the field checks. FormatUpdateControl writes the
 * same layout without checking it, and CompareVersions orders parsed version numbers.
 */
#include "update/update_control.h"

#include "platform/file_paths.h"

#include <QSet>
#include <QStringDecoder>
#include <QStringList>

std::optional<TVersionNumber> ParseVersion(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    TVersionNumber v{};
    for (int i = 0; i < 4; ++i) {
        const QString& p = parts[i];
        if (p.isEmpty() || p.size() > 9)
            return std::nullopt;
        // Only ASCII digits, so signs, spaces and other digit characters are refused before toUInt
        // sees them.
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        v[i] = p.toUInt();
    }
    return v;
}

int CompareVersions(const TVersionNumber& a, const TVersionNumber& b) {
    for (int i = 0; i < 4; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

namespace {

// Always returns false, so a check can return its result directly.
bool Refuse(QString* why, const QString& reason) {
    if (why)
        *why = reason;
    return false;
}

// toHex yields lowercase digits, which the hash check in ParseUpdateControl relies on.
QString Hex(const QByteArray& raw) {
    return QString::fromLatin1(raw.toHex());
}

} // namespace

bool IsSafeUpdateName(const QString& name, QString* why) {
    if (name.isEmpty())
        return Refuse(why, QStringLiteral("empty file name"));
    if (name.size() > 240)
        return Refuse(why, QStringLiteral("file name too long"));
    // Backslash and colon are refused because on Windows they act as a folder separator or as a
    // drive or stream marker.
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return Refuse(why, QStringLiteral("control character in file name"));
        if (c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return Refuse(why, QStringLiteral("character '%1' not allowed in file name").arg(c));
    }
    // A trailing or doubled '/' is caught by the empty-part check below.
    if (name.startsWith(QLatin1Char('/')))
        return Refuse(why, QStringLiteral("absolute file name"));
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty())
            return Refuse(why, QStringLiteral("empty folder name"));
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return Refuse(why, QStringLiteral("'.' or '..' in file name"));
        // An update is published for Windows as well: its names must work there too.
        if (const QString problem = WindowsNameProblem(part); !problem.isEmpty())
            return Refuse(why, problem);
    }
    // The work folder is matched case-insensitively, so any spelling of it as the first folder is
    // refused.
    if (parts.first().compare(kUpdateWorkFolder, Qt::CaseInsensitive) == 0)
        return Refuse(why, QStringLiteral("file name inside the update's work folder"));
    return true;
}

TResult<TUpdateControl> ParseUpdateControl(const QByteArray& text) {
    using TControlResult = TResult<TUpdateControl>;
    auto bad = [](int line, const QString& what) {
        return TControlResult::Failure(
            QStringLiteral("The update control file is not readable."),
            QStringLiteral("%1 line %2: %3").arg(kUpdateControlName).arg(line).arg(what));
    };
    if (text.size() > kMaxControlFileSize)
        return bad(0, QStringLiteral("file too large"));
    // Invalid UTF-8 is detected through hasError() after decode.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString all = utf8.decode(text);
    if (utf8.hasError())
        return bad(0, QStringLiteral("not UTF-8 text"));

    TUpdateControl c;
    bool haveFormat = false;
    QSet<QString> seen;
    // Splits on '\n' only; the '\r' of CRLF endings is removed per line.
    const QStringList lines = all.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int no = i + 1;
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Comments must start at the first column; blank and comment lines are skipped even before
        // the Format line.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The key is the text before the first ": "; a line without one, or with an empty key such
        // as ": x", is refused.
        const int colon = line.indexOf(QLatin1String(": "));
        if (colon <= 0)
            return bad(no, QStringLiteral("expected \"Key: value\""));
        const QString key = line.left(colon);
        const QString value = line.mid(colon + 2);
        // No other key is accepted until "Format: 1" is seen; a second Format line later counts as
        // an unknown key.
        if (!haveFormat) {
            if (key != QLatin1String("Format") || value != QLatin1String("1"))
                return bad(no, QStringLiteral("the file must start with \"Format: 1\""));
            haveFormat = true;
        } else if (key == QLatin1String("Version")) {
            if (!c.Version.isEmpty())
                return bad(no, QStringLiteral("second Version line"));
            if (!ParseVersion(value))
                return bad(no, QStringLiteral("version is not four numbers"));
            c.Version = value;
        } else if (key == QLatin1String("File")) {
            // Everything after the second space is the name, so names may hold spaces: "File: 1024
            // <hash> bin/my tool.exe" gives the name "bin/my tool.exe".
            const QString sizeText = value.section(QLatin1Char(' '), 0, 0);
            const QString hashText = value.section(QLatin1Char(' '), 1, 1);
            const QString name = value.section(QLatin1Char(' '), 2);
            // At most 12 digits keeps toLongLong from overflowing; -1 only marks a refused size.
            bool ok = !sizeText.isEmpty() && sizeText.size() <= 12;
            for (QChar ch : sizeText)
                ok = ok && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
            TUpdateFile f;
            f.Size = ok ? sizeText.toLongLong() : -1;
            if (!ok || f.Size > kMaxUpdateFileSize)
                return bad(no, QStringLiteral("bad file size"));
            f.Sha256 = QByteArray::fromHex(hashText.toLatin1());
            // Re-encoding and comparing catches characters that fromHex would silently skip;
            // uppercase hex passes because the input is lowered.
            if (hashText.size() != 64 || f.Sha256.size() != 32 ||
                Hex(f.Sha256) != hashText.toLower())
                return bad(no, QStringLiteral("SHA-256 must be 64 hex digits"));
            QString why;
            if (!IsSafeUpdateName(name, &why))
                return bad(no, QStringLiteral("file name refused (%1)").arg(why));
            // Names are compared case-insensitively, so "A.dll" and "a.dll" count as the same
            // file.
            if (seen.contains(name.toLower()))
                return bad(no, QStringLiteral("file listed twice"));
            seen.insert(name.toLower());
            f.Name = name;
            // Checked before appending, so the list never exceeds kMaxUpdateFiles.
            if (c.Files.size() >= kMaxUpdateFiles)
                return bad(no, QStringLiteral("too many files"));
            c.Files << f;
        } else {
            return bad(no, QStringLiteral("unknown key \"%1\"").arg(key.left(40)));
        }
    }
    // Only blank or comment lines were present.
    if (!haveFormat)
        return bad(0, QStringLiteral("empty control file"));
    if (c.Version.isEmpty())
        return bad(0, QStringLiteral("no Version line"));
    if (c.Files.isEmpty())
        return bad(0, QStringLiteral("no File lines"));
    return TControlResult::Success(c);
}

// Nothing is checked here: the output parses again only if Version and every file already meet the
// parser's rules.
QByteArray FormatUpdateControl(const TUpdateControl& control) {
    QString s = QStringLiteral("# Zentrivo update control file\n"
                               "# File: size in bytes, SHA-256, name in the program folder\n"
                               "Format: 1\n");
    s += QStringLiteral("Version: ") + control.Version + QLatin1Char('\n');
    for (const TUpdateFile& f : control.Files)
        s += QStringLiteral("File: %1 %2 %3\n").arg(f.Size).arg(Hex(f.Sha256), f.Name);
    return s.toUtf8();
}
