/*
 * Resolves where the update log goes and appends one sanitised, time-stamped line per call. FLock
 * guards the file name and serialises appends between threads.
 */
#include "update/update_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString TUpdateLog::UserDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Zentrivo");
}

void TUpdateLog::SetFileName(const QString& name) {
    QMutexLocker lock(&FLock);
    FFileName = name;
}

QString TUpdateLog::FileName() const {
    QMutexLocker lock(&FLock);
    return FFileName;
}

QString TUpdateLog::FilePath() const {
    const QString name = FileName();
    // An empty name makes Line write nothing; an absolute name is used as given.
    if (name.isEmpty() || QFileInfo(name).isAbsolute())
        return name;
    return UserDataFolder() + QLatin1Char('/') + name;
}

void TUpdateLog::Line(const QString& text) {
    if (!FEnabled)
        return;
    try {
        const QString path = FilePath();
        if (path.isEmpty())
            return;
        // Control characters become spaces, so text holding a newline cannot split into two log
        // lines or fake a second entry.
        QString clean = text;
        for (QChar& c : clean)
            if (c.unicode() < 0x20)
                c = QLatin1Char(' ');
        const QByteArray line =
            (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) +
             QStringLiteral("  ") + clean + QLatin1Char('\n'))
                .toUtf8();
        // Formatting happens before the lock; only folder creation and the append are serialised,
        // and the file is closed when f leaves scope.
        QMutexLocker lock(&FLock);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A log is appended to, like the error log: rewriting it through a temporary
        // file for every line would cost more than the line is worth.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(line);
    } catch (...) {
    }
}
