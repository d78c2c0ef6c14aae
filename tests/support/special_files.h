#pragma once

// Nodes that are no regular files, made where a program expects one of its own files.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Makes "a folder", "a pipe" (FIFO) or "a device" (a private null device, which needs root)
// at `path`. False when it could not be made; a device is then to be skipped.
inline bool MakeNode(const QString& path, const char* kind) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray p = QFile::encodeName(path);
    if (std::strcmp(kind, "a folder") == 0)
        return QDir().mkpath(path);
    if (std::strcmp(kind, "a pipe") == 0)
        return ::mkfifo(p.constData(), 0600) == 0;
    return ::mknod(p.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
}

// Whether `path` is still such a node.
inline bool IsNode(const QString& path, const char* kind) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (std::strcmp(kind, "a folder") == 0)
        return S_ISDIR(st.st_mode);
    if (std::strcmp(kind, "a pipe") == 0)
        return S_ISFIFO(st.st_mode);
    return S_ISCHR(st.st_mode);
}
