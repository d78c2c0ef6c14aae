/*
 * Formats an escaped exception as a three-line entry and appends it to the error log. Class name
 * and message come from an EZentrivo when the exception is one, and from the dynamic type and
 * what() otherwise. The time stamp uses a 12-hour clock and the system's date separator. LogError
 * builds the folder, formats the entry and appends it, and catches everything so that reporting
 * can never throw.
 */
#include "core/error_log.h"

#include "platform/console.h"
#include "platform/errors.h"
#include "platform/file_paths.h"
#include "platform/local_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <memory>
#include <typeinfo>

QString DefaultErrorLogPath() {
    return PlatformErrorLogPath();
}

QString ErrorClassName(const std::exception& e) {
    if (auto* z = dynamic_cast<const EZentrivo*>(&e))
        return QString::fromLatin1(z->ClassName());
    return ReadableTypeName(typeid(e));
}

QString ErrorMessage(const std::exception& e) {
    if (auto* z = dynamic_cast<const EZentrivo*>(&e))
        return z->Message();
    // what() is read as local 8-bit text.
    return QString::fromLocal8Bit(e.what());
}

namespace {
// The system's date separator, taken from its short date format.
QChar DateSeparator() {
    const QString fmt = QLocale::system().dateFormat(QLocale::ShortFormat);
    // The first non-letter in the short format is taken: "dd.MM.yyyy" gives '.', and a format made
    // only of letters falls back to '/'.
    for (QChar c : fmt)
        if (!c.isLetter())
            return c;
    return QLatin1Char('/');
}
} // namespace

QString FormatErrorEntry(const std::exception& e, const QDateTime& when) {
    const QChar sep = DateSeparator();
    // "hh:nn am/pm": a two-digit 12-hour clock with a lower-case am or pm.
    const QTime t = when.time();
    int hour12 = t.hour() % 12;
    // Midnight gives 0, shown as 12: 00:05 becomes "12:05 am" and 13:40 becomes "01:40 pm".
    if (hour12 == 0)
        hour12 = 12;
    const QString time = QStringLiteral("%1:%2 %3")
                             .arg(hour12, 2, 10, QLatin1Char('0'))
                             .arg(t.minute(), 2, 10, QLatin1Char('0'))
                             .arg(t.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
    const QDate d = when.date();
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // Only the separator follows the locale; the order is always month, day, two-digit year.
    const QString date = two(d.month()) + sep + two(d.day()) + sep + two(d.year() % 100);
    return QStringLiteral("Error Time Stamp: ") + time + QStringLiteral(" on ") + date +
           QStringLiteral("\r\nError Class: ") + ErrorClassName(e) +
           QStringLiteral("\r\nError Message: ") + ErrorMessage(e) + QStringLiteral("\r\n");
}

bool LogError(const std::exception& e, const QString& logPath) {
    try {
        // The result of mkpath is ignored; a folder that could not be made shows up as a failed
        // append.
        QDir().mkpath(QFileInfo(logPath).absolutePath());
        // Appended only to a regular file: a pipe in its place must not hang the program.
        const QByteArray entry = FormatErrorEntry(e, QDateTime::currentDateTime()).toUtf8();
        return AppendLocalFile(logPath, entry).Ok;
    } catch (...) {
        return false;
    }
}
