/*
 * Reads and appends the program's own files only when the name stands for a regular file, with
 * reads capped at a byte limit. Outside Windows, the file is opened with O_NONBLOCK and checked
 * with fstat on the descriptor, so the type and size checks apply to exactly what is read or
 * written. Windows relies on QFileInfo checks followed by QFile. A read reports Missing when
 * nothing has the name and Refused when the name is not a regular file or the file is too large.
 * Every failure carries a user text with native separators and a log detail with the path as
 * given.
 */
#include "platform/local_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Native separators are used for user texts only; log details keep the path as passed in.
QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// kind is a phrase such as "a folder" that is put into both texts.
TOutcome NotAFile(const QString& path, const QString& kind) {
    return TOutcome::Failure(QStringLiteral("%1 is not a regular file (it is %2); it was not used.")
                                 .arg(Native(path), kind),
                             QStringLiteral("%1: %2, not a regular file").arg(path, kind));
}

TOutcome TooLarge(const QString& path, qint64 size, qint64 maxBytes) {
    return TOutcome::Failure(
        QStringLiteral("%1 is too large (%2 bytes, at most %3); it was not read.")
            .arg(Native(path))
            .arg(size)
            .arg(maxBytes),
        QStringLiteral("%1: %2 bytes").arg(path).arg(size));
}

#ifndef _WIN32
// errno is read here, so each caller takes the reason first, before any other call can overwrite
// it.
QString SystemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Names the file type for the refusal text; any type not listed falls back to "not a file".
QString KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a file");
}

// Owns one descriptor (-1 for none) and closes it when it leaves scope, so each early return in
// the readers and writers releases it.
struct TFd {
    int Fd = -1;
    ~TFd() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// Opens without blocking (a FIFO with no writer would hold open() for ever) and checks
// the handle itself.
TOutcome OpenRegular(const QString& path, int flags, TFd& fd, struct stat& st,
                     bool* refused = nullptr) {
    const QByteArray name = QFile::encodeName(path);
    // open is retried when a signal interrupts it.
    do
        fd.Fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    while (fd.Fd < 0 && errno == EINTR);
    if (fd.Fd < 0) {
        // EISDIR comes from opening a folder for writing; a read-only open of a folder succeeds
        // and is caught by the fstat check below.
        if (errno == EISDIR) {
            // refused is set only when something is there but is not a regular file; other open
            // errors leave it untouched.
            if (refused)
                *refused = true;
            return NotAFile(path, QStringLiteral("a folder"));
        }
        const QString why = SystemReason();
        return TOutcome::Failure(QStringLiteral("%1 cannot be opened: %2").arg(Native(path), why),
                                 path + QStringLiteral(": open: ") + why);
    }
    if (::fstat(fd.Fd, &st) != 0) {
        const QString why = SystemReason();
        return TOutcome::Failure(QStringLiteral("%1 cannot be read: %2").arg(Native(path), why),
                                 path + QStringLiteral(": fstat: ") + why);
    }
    if (!S_ISREG(st.st_mode)) {
        if (refused)
            *refused = true;
        return NotAFile(path, KindOf(st.st_mode));
    }
    // Blocking again for the real reads and writes of a regular file.
    ::fcntl(fd.Fd, F_SETFL, ::fcntl(fd.Fd, F_GETFL) & ~O_NONBLOCK);
    return TOutcome::Success();
}
#endif

} // namespace

#ifndef _WIN32
// lstat is used only to tell absence apart. A dangling link passes it, then fails in the open and
// is reported as unopenable, not missing. Other lstat errors also go on to the open, which reports
// them.
TLocalFileRead ReadLocalFile(const QString& path, qint64 maxBytes) {
    TLocalFileRead r;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT) {
        static_cast<TOutcome&>(r) =
            TOutcome::Failure(QStringLiteral("%1 does not exist.").arg(Native(path)),
                              path + QStringLiteral(": absent"));
        r.Missing = true;
        return r;
    }
    TFd fd;
    // Passing r.Refused lets a folder or device in the file's place mark the result as refused.
    if (TOutcome o = OpenRegular(path, O_RDONLY, fd, st, &r.Refused); !o) {
        static_cast<TOutcome&>(r) = o;
        return r;
    }
    // st comes from fstat on the open descriptor, so this checks the size of the file being read.
    if (st.st_size > maxBytes) {
        r.Refused = true;
        static_cast<TOutcome&>(r) = TooLarge(path, st.st_size, maxBytes);
        return r;
    }
    // The buffer starts at the fstat size; an empty file has size 0, so the loop begins by growing
    // it.
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    qint64 have = 0;
    for (;;) {
        // Growth steps run up to maxBytes + 1. With a cap of 100 and an fstat size of 80, a file
        // that has since grown fills 80 bytes, then the buffer grows to 101; filling that makes
        // have 101, and the loop stops as too large.
        if (have == data.size()) {
            if (have > maxBytes)
                break;
            // Grown since fstat: read on in steps, never past the cap.
            data.resize(qsizetype(qMin(maxBytes + 1, have + 65536)));
            if (have == data.size())
                break;
        }
        const ssize_t n = ::read(fd.Fd, data.data() + have, size_t(data.size() - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const QString why = SystemReason();
            static_cast<TOutcome&>(r) =
                TOutcome::Failure(QStringLiteral("%1 cannot be read: %2").arg(Native(path), why),
                                  path + QStringLiteral(": read: ") + why);
            return r;
        }
        // A read of 0 bytes is the end of the file.
        if (n == 0)
            break;
        have += n;
    }
    // This can happen only when the file grew past the cap after fstat; the size reported is what
    // was read, maxBytes + 1.
    if (have > maxBytes) {
        r.Refused = true;
        static_cast<TOutcome&>(r) = TooLarge(path, have, maxBytes);
        return r;
    }
    // A file that shrank after fstat leaves a partly filled buffer, so it is cut to the bytes
    // read.
    data.truncate(qsizetype(have));
    r.Value = std::move(data);
    return r;
}

// O_CREAT makes an absent file with mode 0666 minus the umask. O_APPEND puts every write at the
// end. No Refused flag exists here, so a non-regular file only shows as the failure.
TOutcome AppendLocalFile(const QString& path, const QByteArray& data) {
    TFd fd;
    struct stat st {};
    if (TOutcome o = OpenRegular(path, O_WRONLY | O_APPEND | O_CREAT, fd, st); !o)
        return o;
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd.Fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 also ends the loop as a failure, so it cannot spin for ever.
        if (n <= 0) {
            const QString why = SystemReason();
            return TOutcome::Failure(
                QStringLiteral("%1 cannot be written: %2").arg(Native(path), why),
                path + QStringLiteral(": write: ") + why);
        }
        done += n;
    }
    return TOutcome::Success();
}
#else
// Windows has no FIFOs in the file system; devices ("NUL", "CON") and folders are what a
// name can stand for instead, and QFileInfo tells both apart from a file.
TLocalFileRead ReadLocalFile(const QString& path, qint64 maxBytes) {
    TLocalFileRead r;
    const QFileInfo info(path);
    if (!info.exists()) {
        static_cast<TOutcome&>(r) =
            TOutcome::Failure(QStringLiteral("%1 does not exist.").arg(Native(path)),
                              path + QStringLiteral(": absent"));
        r.Missing = true;
        return r;
    }
    if (!info.isFile()) {
        static_cast<TOutcome&>(r) =
            NotAFile(path, info.isDir() ? QStringLiteral("a folder") : QStringLiteral("a device"));
        return r;
    }
    // The size from QFileInfo is checked before any read; the read below also asks for maxBytes +
    // 1 bytes, so a file that grew after this check still shows as too large.
    if (info.size() > maxBytes) {
        r.Refused = true;
        static_cast<TOutcome&>(r) = TooLarge(path, info.size(), maxBytes);
        return r;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        static_cast<TOutcome&>(r) = TOutcome::Failure(
            QStringLiteral("%1 cannot be opened: %2").arg(Native(path), f.errorString()),
            path + QStringLiteral(": ") + f.errorString());
        return r;
    }
    QByteArray data = f.read(maxBytes + 1);
    if (f.error() != QFileDevice::NoError) {
        static_cast<TOutcome&>(r) = TOutcome::Failure(
            QStringLiteral("%1 cannot be read: %2").arg(Native(path), f.errorString()),
            path + QStringLiteral(": ") + f.errorString());
        return r;
    }
    if (data.size() > maxBytes) {
        r.Refused = true;
        static_cast<TOutcome&>(r) = TooLarge(path, data.size(), maxBytes);
        return r;
    }
    r.Value = std::move(data);
    return r;
}

TOutcome AppendLocalFile(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    // An absent name passes this check, and the open below then creates the file.
    if (info.exists() && !info.isFile())
        return NotAFile(path,
                        info.isDir() ? QStringLiteral("a folder") : QStringLiteral("a device"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return TOutcome::Failure(
            QStringLiteral("%1 cannot be opened: %2").arg(Native(path), f.errorString()),
            path + QStringLiteral(": ") + f.errorString());
    // A short write or a failed flush of QFile's buffer both count as a failed write.
    if (f.write(data) != data.size() || !f.flush())
        return TOutcome::Failure(
            QStringLiteral("%1 cannot be written: %2").arg(Native(path), f.errorString()),
            path + QStringLiteral(": ") + f.errorString());
    return TOutcome::Success();
}
#endif
