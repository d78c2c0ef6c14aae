#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#ifdef __linux__
#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

// Root may mount file systems and make device nodes; there is no root on Windows.
inline bool RunningAsRoot() {
#ifdef __linux__
    return ::geteuid() == 0;
#else
    return false;
#endif
}

// Mounts a tmpfs of `size` ("64k") at `dir`, read-only when asked; true when it worked.
inline bool MountTmpfs(const QString& dir, const char* size, bool readOnly = false) {
#ifdef __linux__
    const QByteArray opts = QByteArray("size=") + size;
    return ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", readOnly ? MS_RDONLY : 0,
                   opts.constData()) == 0;
#else
    (void)dir;
    (void)size;
    (void)readOnly;
    return false;
#endif
}

// Makes the tmpfs mounted at `dir` read-only, keeping what is on it.
inline bool RemountTmpfsReadOnly(const QString& dir) {
#ifdef __linux__
    return ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                   nullptr) == 0;
#else
    (void)dir;
    return false;
#endif
}

inline void UnmountTmpfs(const QString& dir) {
#ifdef __linux__
    ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
#else
    (void)dir;
#endif
}

// A tmpfs of a few KiB mounted by the test, to see what the writers do on a full disk.
// Mounting needs root; Mounted() is false otherwise and the test skips.
class TSmallDisk {
public:
    explicit TSmallDisk(int kib = 64) {
#ifdef __linux__
        if (::geteuid() != 0 || !FDir.isValid())
            return;
        const QByteArray opts = QByteArray::number(kib) + "k,mode=0755";
        FMounted = MountTmpfs(FDir.path(), opts.constData());
#else
        (void)kib;
#endif
    }
    ~TSmallDisk() {
        if (FMounted)
            UnmountTmpfs(FDir.path());
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Mounted() const {
        return FMounted;
    }
    QString Path() const {
        return FDir.path();
    }
    QString FilePath(const QString& rel) const {
        return FDir.path() + QLatin1Char('/') + rel;
    }

    // Makes the mounted disk read-only, keeping what is on it.
    bool RemountReadOnly() {
        return FMounted && RemountTmpfsReadOnly(FDir.path());
    }

    // Fills the disk with a ballast file until at most `leaveBytes` are left (rounded to
    // whole pages by tmpfs). Returns false when that did not work.
    bool Fill(qint64 leaveBytes = 0) {
        return FillDisk(Path(), leaveBytes);
    }

    // The same for any folder on a small file system (a ballast file in it).
    static bool FillDisk(const QString& folder, qint64 leaveBytes = 0) {
#ifdef __linux__
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/ballast"));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(1024, 'B');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        const bool full = errno == ENOSPC;
        // Give back what the test wants free.
        if (full && leaveBytes > 0) {
            const off_t size = ::lseek(fd, 0, SEEK_END);
            if (::ftruncate(fd, size > leaveBytes ? size - leaveBytes : 0) != 0) {
                ::close(fd);
                return false;
            }
        }
        ::close(fd);
        return full;
#else
        (void)folder;
        (void)leaveBytes;
        return false;
#endif
    }

private:
    QTemporaryDir FDir;
    bool FMounted = false;
};

#define SKIP_UNLESS_MOUNTED(disk)                                                                  \
    do {                                                                                           \
        if (!(disk).Mounted()) {                                                                   \
            GTEST_SKIP() << "mounting a small tmpfs needs root on Linux";                          \
        }                                                                                          \
    } while (0)
