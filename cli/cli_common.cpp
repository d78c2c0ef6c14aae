/*
 * Shared helpers of the command-line tool: one stdout and one stderr stream for the whole run,
 * parsing of number and PCB-version arguments that turns bad input into EUsageError, and the
 * guards the commands run before reading or writing a file. ReadInputFile calls RefuseUnsafeInput
 * first, so a command that reads through it gets the device, existence, regular-file and size
 * checks. RefuseOutputOverInput is meant to run before any output is created. File failures throw
 * std::runtime_error carrying the path in native separators; usage failures throw EUsageError.
 */
#include "cli/cli_common.h"

#include "platform/file_paths.h"
#include "platform/memory_hint.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <stdexcept>

#include <cstdio>

namespace cli {

// Built on first use and shared by every command; callers flush it themselves after printing.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

// Never launches a browser. It prints the address for the user and reports success, so the
// authorisation flow goes on waiting for access to be granted.
bool TConsoleSystem::OpenUrl(const QString& url) {
    err() << "Open this address in a browser and allow access: " << url << '\n';
    err().flush();
    return true;
}

// A "0x" or "0X" prefix reads the rest in base 16; anything else is read as decimal. Parsing
// through 64 bits lets the range check reject values such as 4294967296, which would wrap to 0 in
// 32 bits. A bare "0x" fails the conversion and throws.
quint32 ParseUInt32(const QString& text, const QString& what) {
    bool ok = false;
    const qulonglong v = text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)
                             ? text.mid(2).toULongLong(&ok, 16)
                             : text.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull)
        throw EUsageError(QStringLiteral("%1 must be a number from 0 to 4294967295").arg(what));
    return quint32(v);
}

void PrintJson(const QJsonObject& document) {
    out() << QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
    out().flush();
}

// takeLast removes the final name before the join. With K310, P310 and W310 accepted, the result
// is "K310, P310" + last + "W310". A single accepted name is returned alone, and no accepted
// family gives an empty string.
QString FamilyChoices(bool (*keep)(tSystem), const QString& last) {
    QStringList names;
    for (tSystem s : kSystems)
        if (keep(s))
            names.append(SystemName(s));
    const QString final = names.isEmpty() ? QString() : names.takeLast();
    return names.isEmpty() ? final : names.join(QStringLiteral(", ")) + last + final;
}

// Predicate for FamilyChoices that keeps every family.
bool AnyFamily(tSystem) {
    return true;
}

// The ordinal is the caption's index in PcbVersionCaptions, so --pcb must spell a caption exactly,
// case included. A family without captions refuses any --pcb value with its own message, while an
// absent --pcb falls back to DefaultPcbVersion.
int PcbVersionArg(tSystem family, const QString& familyName, const std::optional<QString>& pcb) {
    if (!pcb)
        return DefaultPcbVersion(family);
    const QStringList versions = PcbVersionCaptions(family);
    const int version = int(versions.indexOf(*pcb));
    if (version < 0)
        throw EUsageError(versions.isEmpty()
                              ? QStringLiteral("%1 has no PCB versions").arg(familyName)
                              : QStringLiteral("unknown PCB version \"%1\" (%2)")
                                    .arg(*pcb, versions.join(QStringLiteral(", "))));
    return version;
}

// IsSameFilePath catches two names for one place even when the output does not exist yet.
// Canonical paths catch links and other spellings of an existing file. They are compared only when
// both files exist, because canonicalFilePath is empty for a missing file.
void RefuseOutputOverInput(const QString& in, const QString& out) {
    const QFileInfo a(in), b(out);
    const bool same = IsSameFilePath(in, out) ||
                      (a.exists() && b.exists() && a.canonicalFilePath() == b.canonicalFilePath());
    if (same)
        throw std::runtime_error(
            QStringLiteral("%1: the output would replace the input; choose another output name")
                .arg(QDir::toNativeSeparators(out))
                .toStdString());
}

// The checks run from the most specific message to the least: reserved device name, then missing
// file, then not a regular file, then too large.
void RefuseUnsafeInput(const QString& path) {
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(path);
    // On Windows "NUL" or "COM1.24d" opens a device wherever it stands, and no file of that
    // name can exist: refused as the device it is, not as a missing file.
    if (NameProblemOnThisSystem(info.fileName()).contains(QStringLiteral("device name")))
        throw std::runtime_error(QStringLiteral("%1: not a regular file (a folder, device or pipe "
                                                "is not read)")
                                     .arg(shown)
                                     .toLocal8Bit()
                                     .toStdString());
    if (!info.exists())
        throw std::runtime_error(
            QStringLiteral("%1: no such file").arg(shown).toLocal8Bit().toStdString());
    if (!info.isFile())
        throw std::runtime_error(QStringLiteral("%1: not a regular file (a folder, device or pipe "
                                                "is not read)")
                                     .arg(shown)
                                     .toLocal8Bit()
                                     .toStdString());
    // This is the size as seen now; ReadInputFile still bounds its read, because the file can
    // change afterwards.
    if (info.size() > kMaxInputBytes)
        throw std::runtime_error(QStringLiteral("%1: %2 bytes is larger than any firmware file "
                                                "(at most %3 bytes are read)")
                                     .arg(shown)
                                     .arg(info.size())
                                     .arg(kMaxInputBytes)
                                     .toLocal8Bit()
                                     .toStdString());
}

QByteArray ReadInputFile(const QString& path) {
    RefuseUnsafeInput(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(path), f.errorString())
                                     .toLocal8Bit()
                                     .toStdString());
    // Bounded even if the file grew since it was looked at.
    QByteArray bytes = ReadToEnd(f, kMaxInputBytes);
    // A read error throws with the device's error text. Getting more than kMaxInputBytes also
    // throws, and then the message names the limit instead.
    if (f.error() != QFileDevice::NoError || bytes.size() > kMaxInputBytes)
        throw std::runtime_error(
            QStringLiteral("Cannot read file \"%1\": %2")
                .arg(QDir::toNativeSeparators(path),
                     bytes.size() > kMaxInputBytes
                         ? QStringLiteral("it is larger than %1 bytes").arg(kMaxInputBytes)
                         : f.errorString())
                .toLocal8Bit()
                .toStdString());
    return bytes;
}

} // namespace cli
