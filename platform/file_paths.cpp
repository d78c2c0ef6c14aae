/*
 * Handles path questions that differ by platform: whether two paths name one file, whether a name
 * part is usable on Windows, and where the error log lives.
 */
#include "platform/file_paths.h"

#include <QFileInfo>
#include <QStandardPaths>

bool IsSameFilePath(const QString& a, const QString& b) {
#ifdef _WIN32
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    // Relative paths are resolved against the current folder before the comparison. Symbolic links
    // are not followed, so a link and its target compare as different.
    return QString::compare(QFileInfo(a).absoluteFilePath(), QFileInfo(b).absoluteFilePath(), cs) ==
           0;
}

QString WindowsNameProblem(const QString& part) {
    // The first problem found is returned. Characters are checked first, so "a?." reports the "?"
    // rather than the trailing dot.
    for (const QChar c : part)
        if (QStringLiteral("<>\"|?*").contains(c))
            return QStringLiteral("the name holds \"%1\", which Windows does not allow").arg(c);
    if (part.startsWith(QLatin1Char(' ')) || part.endsWith(QLatin1Char(' ')) ||
        part.endsWith(QLatin1Char('.')))
        return QStringLiteral("the name starts or ends with a space or ends with a dot");
    // Windows opens these devices whatever the extension: "NUL.txt" is NUL.
    const QString stem = part.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList devices = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                        QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                        QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    // Exactly four characters: "COM1" and "lpt9" match, "COM10" does not.
    const bool numbered =
        stem.size() == 4 &&
        (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
        stem[3] >= QLatin1Char('0') && stem[3] <= QLatin1Char('9');
    if (devices.contains(stem) || numbered)
        return QStringLiteral("\"%1\" is a device name on Windows").arg(stem);
    return {};
}

QString NameProblemOnThisSystem(const QString& part) {
#ifdef _WIN32
    return WindowsNameProblem(part);
#else
    Q_UNUSED(part);
    return {};
#endif
}

QString PlatformErrorLogPath() {
#ifdef _WIN32
    return QStringLiteral("C:/Users/Public/Zentrivo Error.log");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Zentrivo/Zentrivo Error.log");
#endif
}
