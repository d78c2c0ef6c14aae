/*
 * Implements two cross-process exclusive locks, each with a Win32 branch and a POSIX branch chosen
 * at compile time. TNamedMutex claims a name, through a mutex created as owned on Windows or
 * through a non-blocking exclusive flock on a lock file elsewhere. TFolderLock claims a folder,
 * through a mutex named from the folder's path or through a flock on the folder itself. Acquiring
 * never waits, and it returns true again while the lock is already held. Release resets the state,
 * does nothing harmful when nothing is held, and runs from each destructor, so an object can be
 * acquired again after a release.
 */
#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

TNamedMutex::TNamedMutex(QString name, QString lockFolder)
    : FName(std::move(name)), FFolder(std::move(lockFolder)) {}

TNamedMutex::~TNamedMutex() {
    Release();
}

#ifdef _WIN32
bool TNamedMutex::Acquire() {
    if (FOwned)
        return true;
    // Asking for initial ownership makes creating the mutex also take it. When the name already
    // exists a handle still comes back but ownership is not granted, so any last error, such as
    // ERROR_ALREADY_EXISTS, counts as held elsewhere and the handle is closed.
    HANDLE h = CreateMutexW(nullptr, TRUE, reinterpret_cast<LPCWSTR>(FName.utf16()));
    if (h == nullptr)
        return false;
    if (GetLastError() != ERROR_SUCCESS) {
        CloseHandle(h);
        return false;
    }
    FHandle = h;
    FOwned = true;
    return true;
}

void TNamedMutex::Release() {
    if (FHandle) {
        // Ownership is given up before the handle is closed; a handle is only stored once the
        // mutex was owned.
        ReleaseMutex(FHandle);
        CloseHandle(FHandle);
    }
    FHandle = nullptr;
    FOwned = false;
}
#else
bool TNamedMutex::Acquire() {
    if (FOwned)
        return true;
    // Folder order is the one given, then the runtime folder, then the temporary folder, so an
    // empty runtime location still yields a path.
    QString folder = FFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    const QByteArray path = QDir(folder).filePath(FName + QStringLiteral(".lock")).toLocal8Bit();
    // O_CLOEXEC keeps child processes from inheriting the descriptor, which would keep the flock
    // alive after this process released it or died.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    FFd = fd;
    FOwned = true;
    return true;
}

void TNamedMutex::Release() {
    if (FFd >= 0) {
        ::flock(FFd, LOCK_UN);
        ::close(FFd);
    }
    FFd = -1;
    FOwned = false;
}
#endif

TFolderLock::TFolderLock(QString folder) : FFolder(std::move(folder)) {}

TFolderLock::~TFolderLock() {
    Release();
}

#ifdef _WIN32
bool TFolderLock::TryAcquire() {
    if (FHeld)
        return true;
    // Cleared so that HeldElsewhere reports only this attempt.
    FBusy = false;
    // One name per folder, however the path is spelt.
    const QString canonical = QDir::toNativeSeparators(QDir(FFolder).absolutePath()).toLower();
    const QString name =
        QStringLiteral("Local\\Zentrivo-Folder-") +
        QString::fromLatin1(
            QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex());
    // The mutex is not owned at creation because the lock is the mutex's existence.
    // ERROR_ALREADY_EXISTS therefore means some other handle has it open, including another
    // TFolderLock in this process.
    HANDLE h = CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
    if (h == nullptr) {
        FReason = QStringLiteral("cannot create the lock (error %1)").arg(GetLastError());
        return false;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        FBusy = true;
        FReason = QStringLiteral("held by another process");
        return false;
    }
    FHandle = h;
    FHeld = true;
    return true;
}

void TFolderLock::Release() {
    // Closing the last handle destroys the named mutex, which frees the name for the next holder.
    if (FHandle)
        CloseHandle(FHandle);
    FHandle = nullptr;
    FHeld = false;
}
#else
bool TFolderLock::TryAcquire() {
    if (FHeld)
        return true;
    FBusy = false;
    const QByteArray path = QFile::encodeName(FFolder);
    // The folder itself is opened read-only, so locking leaves no file in it; a missing folder
    // fails here with the system's reason.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        FReason = QStringLiteral("cannot open %1: %2")
                      .arg(FFolder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another holder. The reason is built before close so that errno is
        // still the one flock set.
        FBusy = errno == EWOULDBLOCK;
        FReason = FBusy ? QStringLiteral("held by another process")
                        : QStringLiteral("cannot lock %1: %2")
                              .arg(FFolder, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    FFd = fd;
    FHeld = true;
    return true;
}

void TFolderLock::Release() {
    if (FFd >= 0) {
        ::flock(FFd, LOCK_UN);
        ::close(FFd);
    }
    FFd = -1;
    FHeld = false;
}
#endif
