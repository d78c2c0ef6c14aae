/*
 * Stores the settings hive as one REGEDIT4-style text file per key, for systems without a
 * registry. ReadValue and WriteValue each load the key's whole file through Load, which uses
 * ReadLocalFile and Parse. WriteValue changes or adds the entry in memory, then Format and Save
 * replace the whole file. Parse accepts only the shape Format writes — the header, one key line,
 * then quoted name=value lines — and throws on anything else, so a damaged file is reported rather
 * than rewritten. Value names match without regard to case throughout.
 */
#include "platform/hive.h"

#include "platform/errors.h"
#include "platform/local_file.h"
#include "platform/safe_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>

namespace {

const QByteArray kHeader = "REGEDIT4";

// Empty parts are skipped, so "\\A\\\\B\\" yields just A and B.
QStringList KeyParts(const QString& keyPath) {
    return keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// Backslashes and quotes are escaped, and CR and LF become \r and \n, so a value always stays on
// one line. For example, a"b is written as "a\"b".
QString Quote(const QString& s) {
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
            continue;
        }
        if (c == QLatin1Char('\r')) {
            out += QStringLiteral("\\r");
            continue;
        }
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// Reads a quoted string starting at `pos` (on the opening quote); returns the position
// after the closing quote, or -1.
qsizetype Unquote(const QString& line, qsizetype pos, QString& out) {
    // Accepts exactly the escapes Quote writes. Any other escape, or a missing closing quote,
    // returns -1, which Parse treats as damage.
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return -1;
    out.clear();
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        QChar c = line[i];
        if (c == QLatin1Char('"'))
            return i + 1;
        if (c == QLatin1Char('\\')) {
            if (++i >= line.size())
                return -1;
            QChar e = line[i];
            if (e == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (e == QLatin1Char('r'))
                out += QLatin1Char('\r');
            else if (e == QLatin1Char('\\') || e == QLatin1Char('"'))
                out += e;
            else
                return -1;
            continue;
        }
        out += c;
    }
    return -1;
}

// Writes two lowercase hex digits per byte, separated by commas: the bytes 0x0A and 0xFF give
// "0a,ff", and an empty array gives "".
QString HexBytes(const QByteArray& b) {
    QStringList parts;
    parts.reserve(b.size());
    for (char c : b)
        parts << QStringLiteral("%1").arg(quint8(c), 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(','));
}

// Blank text is an empty array. Each part must be exactly two hex digits after trimming, so "a",
// "0ab" and the empty part left by a trailing comma all fail.
bool ParseHexBytes(const QString& s, QByteArray& out) {
    out.clear();
    if (s.trimmed().isEmpty())
        return true;
    for (const QString& part : s.split(QLatin1Char(','))) {
        bool ok = false;
        QString p = part.trimmed();
        if (p.size() != 2)
            return false;
        uint v = p.toUInt(&ok, 16);
        if (!ok)
            return false;
        out.append(char(v));
    }
    return true;
}

// Bytes that are not UTF-8 cannot be read back as they were written: decoding would put
// U+FFFD in their place and the next save would store that instead.
bool IsUtf8(const QByteArray& bytes) {
    // Stateless: each chunk is judged on its own, so a sequence cut at the end of the bytes counts
    // as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

// The whole key file, replaced safely (its folder made first). Throws with the system's
// reason; the file on disk stays as it was.
void Save(const QString& file, const QByteArray& text, const QString& failure) {
    // Both failures throw ERegistrySaveError, with the caller's failure text in front of the
    // reason.
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        throw ERegistrySaveError(QStringLiteral("%1: the folder %2 cannot be created")
                                     .arg(failure, QDir::toNativeSeparators(folder)));
    const TOutcome o = SafeWriteFile(file, text);
    if (!o)
        throw ERegistrySaveError(QStringLiteral("%1: %2").arg(failure, o.LogDetail));
}

} // namespace

TRegFileHive::TRegFileHive(QString rootFolder) : FRoot(std::move(rootFolder)) {}

QString TRegFileHive::DefaultRootFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Zentrivo/registry/HKEY_CURRENT_USER");
}

// Key "Software\\App" maps to root/software/app.reg. A key path with no parts maps to
// root/_root.reg.
QString TRegFileHive::FileForKey(const QString& keyPath) const {
    QStringList parts = KeyParts(keyPath);
    for (QString& p : parts)
        p = p.toLower();
    if (parts.isEmpty())
        return FRoot + QStringLiteral("/_root.reg");
    return FRoot + QLatin1Char('/') + parts.join(QLatin1Char('/')) + QStringLiteral(".reg");
}

QList<TRegFileHive::TEntry> TRegFileHive::Parse(const QByteArray& text, const QString& fileName) {
    auto corrupt = [&](int lineNo) {
        return ERegistryException(
            QStringLiteral("The settings file \"%1\" is damaged (line %2). It was left as it is; "
                           "repair or remove it.")
                .arg(QDir::toNativeSeparators(fileName))
                .arg(lineNo));
    };
    QList<TEntry> entries;
    // The set holds case-folded names; the list keeps the order and spelling the file had.
    QSet<QString> names; // case-folded, for a duplicate check in one pass
    const QList<QByteArray> lines = text.split('\n');
    bool headerSeen = false;
    bool keySeen = false;
    // Line numbers count from 1 and include blank lines, so the number in the message matches the
    // file.
    int lineNo = 0;
    for (QByteArray raw : lines) {
        ++lineNo;
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (!IsUtf8(raw))
            throw corrupt(lineNo);
        QString line = QString::fromUtf8(raw);
        if (line.trimmed().isEmpty())
            continue;
        // The first non-blank line must be the header, and nothing may come before it.
        if (!headerSeen) {
            if (raw.trimmed() != kHeader)
                throw corrupt(lineNo);
            headerSeen = true;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            // Only one key line is allowed. Its text is not compared with the key path.
            if (!line.endsWith(QLatin1Char(']')) || keySeen)
                throw corrupt(lineNo);
            keySeen = true;
            continue;
        }
        if (!keySeen)
            throw corrupt(lineNo);
        TEntry e;
        // The name must be quoted at the very start of the line and followed directly by '=', with
        // no spaces around it.
        qsizetype pos = Unquote(line, 0, e.name);
        if (pos < 0 || pos >= line.size() || line[pos] != QLatin1Char('='))
            throw corrupt(lineNo);
        QString rest = line.mid(pos + 1);
        if (rest.startsWith(QLatin1Char('"'))) {
            QString v;
            // The closing quote must end the line; any text after it is damage.
            if (Unquote(rest, 0, v) != rest.size())
                throw corrupt(lineNo);
            e.value = THiveValue::String(v);
        } else if (rest.startsWith(QStringLiteral("dword:"))) {
            QString digits = rest.mid(6);
            bool ok = false;
            quint32 v = digits.toUInt(&ok, 16);
            // Exactly eight hex digits: "dword:0000001f" reads as 31.
            if (!ok || digits.size() != 8)
                throw corrupt(lineNo);
            e.value = THiveValue::DWord(v);
        } else if (rest.startsWith(QStringLiteral("hex(2):"))) {
            QByteArray b;
            // An expand string is stored as UTF-8 bytes ending in one NUL, which is dropped before
            // decoding. An empty hex list gives an empty string.
            if (!ParseHexBytes(rest.mid(7), b) || (!b.isEmpty() && !b.endsWith('\0')) || !IsUtf8(b))
                throw corrupt(lineNo);
            if (!b.isEmpty())
                b.chop(1);
            e.value = THiveValue::Expand(QString::fromUtf8(b));
        } else if (rest.startsWith(QStringLiteral("hex:"))) {
            QByteArray b;
            if (!ParseHexBytes(rest.mid(4), b))
                throw corrupt(lineNo);
            e.value = THiveValue::Binary(b);
        } else {
            throw corrupt(lineNo);
        }
        const QString folded = e.name.toCaseFolded();
        // "Name" and "NAME" in one file count as a duplicate.
        if (names.contains(folded))
            throw corrupt(lineNo);
        names.insert(folded);
        entries.append(e);
    }
    // An empty or whitespace-only file parses as a key with no values.
    if (!headerSeen && !text.trimmed().isEmpty())
        throw corrupt(1);
    return entries;
}

QByteArray TRegFileHive::Format(const QString& keyPath, const QList<TEntry>& entries) {
    // A leading backslash is added when the key path lacks one. Every line ends in CRLF, and
    // entries keep their list order.
    QString out = QString::fromLatin1(kHeader) + QStringLiteral("\r\n\r\n[HKEY_CURRENT_USER") +
                  (keyPath.startsWith(QLatin1Char('\\')) ? QString() : QStringLiteral("\\")) +
                  keyPath + QStringLiteral("]\r\n");
    for (const TEntry& e : entries) {
        out += Quote(e.name) + QLatin1Char('=');
        switch (e.value.type) {
        case THiveType::String:
            out += Quote(e.value.text);
            break;
        case THiveType::ExpandString:
            // The terminating NUL is written here so that Parse finds and strips it.
            out += QStringLiteral("hex(2):") + HexBytes(e.value.text.toUtf8() + QByteArray(1, 0));
            break;
        case THiveType::DWord:
            out += QStringLiteral("dword:%1").arg(e.value.dword, 8, 16, QLatin1Char('0'));
            break;
        case THiveType::Binary:
            out += QStringLiteral("hex:") + HexBytes(e.value.binary);
            break;
        }
        out += QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

QList<TRegFileHive::TEntry> TRegFileHive::Load(const QString& file) const {
    // A folder, pipe or device under the key's name is reported, never read or taken for
    // an empty key.
    const TLocalFileRead read = ReadLocalFile(file);
    // A missing file is a key with no values. Any other read failure throws with the reader's text
    // for the user.
    if (read.Missing)
        return {};
    if (!read)
        throw ERegistryException(QStringLiteral("The settings file \"%1\" cannot be read: %2")
                                     .arg(QDir::toNativeSeparators(file), read.UserText));
    return Parse(read.Value, file);
}

bool TRegFileHive::OpenKey(const QString& keyPath, bool create) {
    const QString file = FileForKey(keyPath);
    const TLocalFileRead read = ReadLocalFile(file);
    if (read.Ok) {
        Parse(read.Value, file); // a damaged key file is reported, not taken for an empty key
        return true;
    }
    // Something that is no key file under the key's name would silently store nothing.
    if (read.Refused)
        throw ERegistryException(QStringLiteral("The settings file \"%1\" cannot be read: %2")
                                     .arg(QDir::toNativeSeparators(file), read.UserText));
    if (!read.Missing)
        return false; // like a registry key without access: no value
    if (!create)
        return false;
    // The new file holds only the header and the key line. If it cannot be saved, the key is
    // treated as absent.
    try {
        Save(file, Format(keyPath, {}), QStringLiteral("Failed to create key %1").arg(keyPath));
    } catch (const ERegistryException&) {
        return false; // a key that cannot be created gives no value
    }
    return true;
}

std::optional<THiveValue> TRegFileHive::ReadValue(const QString& keyPath, const QString& name) {
    QList<TEntry> entries;
    try {
        entries = Load(FileForKey(keyPath));
    } catch (const ERegistryException& e) {
        // The message becomes "Failed to get data for 'name': " followed by the load failure's
        // text.
        throw ERegistryException(HiveGetDataError(name, e.Message()));
    }
    // The first entry matching without regard to case wins. Parse allows at most one per name
    // anyway.
    for (const TEntry& e : entries)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return e.value;
    return std::nullopt;
}

void TRegFileHive::WriteValue(const QString& keyPath, const QString& name,
                              const THiveValue& value) {
    const QString file = FileForKey(keyPath);
    QList<TEntry> entries;
    try {
        entries = Load(file);
    } catch (const ERegistryException& e) {
        throw ERegistryException(HiveSetDataError(name, e.Message()));
    }
    bool replaced = false;
    for (TEntry& e : entries) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) {
            // The stored spelling of an existing name is kept; only its value changes. New names
            // go to the end of the list.
            e.value = value;
            replaced = true;
        }
    }
    if (!replaced)
        entries.append({name, value});
    // On failure Save throws ERegistrySaveError with the HiveSetDataError text, and the file on
    // disk stays as it was.
    Save(file, Format(keyPath, entries), HiveSetDataError(name));
}

#ifndef _WIN32
// Every system other than Windows gets the file-based hive under the user's configuration folder.
std::unique_ptr<THive> CreatePlatformHive() {
    return std::make_unique<TRegFileHive>(TRegFileHive::DefaultRootFolder());
}
#endif
