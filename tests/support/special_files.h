#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

// What a user may find under an output's name on Linux besides files and folders: FIFOs,
// device nodes, permission bits. Windows folders hold none of them; there every helper
// reports failure and the tests that need them skip with kNoSpecialFiles.
inline constexpr const char* kNoSpecialFiles =
    "Windows has no FIFOs, device nodes or Unix permission bits";

// QFile::link makes a shortcut (.lnk) on Windows: a file of its own that nothing follows, so a
// test cannot plant a link there the way a stick or folder on Linux may hold one.
inline constexpr const char* kNoLinks = "QFile::link makes a shortcut on Windows, not a link";

inline bool HaveSpecialFiles() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

inline bool MakeFifo(const QString& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0;
#endif
}

// A private null device (needs root): the machine's own is never put at risk.
inline bool MakeNullDevice(const QString& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
#endif
}

// The file's type and permission bits as lstat gives them; 0 when there is none.
inline unsigned ModeOf(const QString& path) {
#ifdef _WIN32
    (void)path;
    return 0;
#else
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode) : 0;
#endif
}

inline bool IsFifo(const QString& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return S_ISFIFO(ModeOf(path));
#endif
}

inline bool IsCharDevice(const QString& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    return S_ISCHR(ModeOf(path));
#endif
}

inline bool SetMode(const QString& path, unsigned mode) {
#ifdef _WIN32
    (void)path;
    (void)mode;
    return false;
#else
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
#endif
}

// The process's file creation mask (permission bits a new file does not get).
inline unsigned CreationMask() {
#ifdef _WIN32
    return 0;
#else
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return unsigned(mask);
#endif
}

// Makes "a folder", "a pipe" (FIFO) or "a device" (a private null device, which needs root)
// at `path`, where a program expects one of its own files. False when it could not be made
// (always for a pipe or a device on Windows); the case is then to be skipped.
inline bool MakeNode(const QString& path, const char* kind) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (std::strcmp(kind, "a folder") == 0)
        return QDir().mkpath(path);
    if (std::strcmp(kind, "a pipe") == 0)
        return MakeFifo(path);
    return MakeNullDevice(path);
}

// Whether `path` is still such a node.
inline bool IsNode(const QString& path, const char* kind) {
    if (std::strcmp(kind, "a folder") == 0)
        return QFileInfo(path).isDir() && !QFileInfo(path).isSymLink();
    if (std::strcmp(kind, "a pipe") == 0)
        return IsFifo(path);
    return IsCharDevice(path);
}
