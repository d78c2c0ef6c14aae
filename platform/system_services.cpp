/*
 * Answers the documents folder and the computer name: the folder from Qt's standard paths, cleaned
 * and without trailing separators, the name from GetComputerNameW on Windows and from Qt's host
 * name elsewhere.
 */
#include "platform/system_services.h"

#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

#ifdef _WIN32
#include <windows.h>
#endif

QString TPlatformSystemServices::DocumentsFolder() const {
    QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty())
        return {};
    path = QDir::cleanPath(path);
    // The size test keeps a bare root such as "/" from being chopped to nothing.
    while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        path.chop(1);
    return path;
}

QString TPlatformSystemServices::ComputerName() const {
#ifdef _WIN32
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(buf, &size))
        return QString::fromWCharArray(buf, int(size));
    return {};
#else
    return QSysInfo::machineHostName();
#endif
}
