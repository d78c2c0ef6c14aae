#include "platform/safe_write.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <optional>

#ifdef _WIN32
#include "platform/win32_error.h"
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString Native(const QString& p) {
    return QDir::toNativeSeparators(p);
}

TOutcome Fail(const QString& path, const QString& step, const QString& reason) {
    return TOutcome::Failure(reason, QStringLiteral("%1: %2: %3").arg(Native(path), step, reason));
}

QString SystemReason() {
#ifdef _WIN32
    return Win32ErrorText(GetLastError());
#else
    return qt_error_string(errno); // thread-safe, unlike strerror
#endif
}

// The part of `target` below `root`, or nothing when it does not lie below it.
std::optional<QStringList> PartsBelow(const QString& root, const QString& target) {
    const QString r = QDir::cleanPath(QDir::fromNativeSeparators(root));
    const QString t = QDir::cleanPath(QDir::fromNativeSeparators(target));
    const QString prefix = r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/');
#ifdef _WIN32
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    if (!t.startsWith(prefix, cs))
        return std::nullopt;
    const QStringList parts = t.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")))
        return std::nullopt;
    return parts;
}

TOutcome Outside(const QString& root, const QString& target) {
    return Fail(target, QStringLiteral("checking the path"),
                QStringLiteral("%1 does not lie inside %2").arg(Native(target), Native(root)));
}

// Whether what `read(buffer, size)` hands out, piece by piece until it gives 0, is as long
// as what was written and has its hash. A negative count is a failed read; a progress
// answer of false stops it as a mismatch would.
template <typename Read>
bool ReadsBackAs(Read&& read, qint64 written, const QByteArray& expected,
                 const std::function<bool(qint64)>& progress) {
    QCryptographicHash sum(QCryptographicHash::Sha256);
    qint64 total = 0;
    QByteArray buf(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = read(buf.data(), qint64(buf.size()));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        sum.addData(QByteArrayView(buf.constData(), n));
        total += n;
        if (progress && !progress(total))
            return false;
    }
    return total == written && sum.result() == expected;
}

} // namespace

struct TSafeFileWriter::TImpl {
    QString Target;
    TSafeWriteOptions Options;
    QString Temp; // full path of the temporary file while it exists
    bool IsOpen = false;
    bool Failed = false;
    TOutcome FirstFailure;
    qint64 Written = 0;
    qint64 WrittenOut = 0; // bytes whose writing to the device was started early
    QCryptographicHash Sum{QCryptographicHash::Sha256};
#ifdef _WIN32
    HANDLE H = INVALID_HANDLE_VALUE;
#else
    // Everything happens relative to the target's folder, opened once: a folder swapped for
    // a link after the checks cannot redirect the write.
    int DirFd = -1;
    int Fd = -1;
    QByteArray Name;     // the target's name in DirFd
    QByteArray TempName; // the temporary file's name in DirFd
#endif

    void Record(const QString& step) {
        if (!Failed) {
            Failed = true;
            FirstFailure = Fail(Target, step, SystemReason());
        }
    }
    TOutcome Abandon() {
        RemoveTemp();
        return FirstFailure;
    }

    void CloseHandle() {
#ifdef _WIN32
        if (H != INVALID_HANDLE_VALUE)
            ::CloseHandle(H);
        H = INVALID_HANDLE_VALUE;
#else
        if (Fd >= 0)
            ::close(Fd);
        Fd = -1;
#endif
    }

    void CloseFolder() {
#ifndef _WIN32
        if (DirFd >= 0)
            ::close(DirFd);
        DirFd = -1;
#endif
    }

    void RemoveTemp() {
        CloseHandle();
#ifdef _WIN32
        if (!Temp.isEmpty())
            QFile::remove(Temp);
#else
        if (!TempName.isEmpty() && DirFd >= 0)
            ::unlinkat(DirFd, TempName.constData(), 0);
        TempName.clear();
#endif
        CloseFolder();
        Temp.clear();
        IsOpen = false;
    }

    TOutcome Refuse(const QString& reason) const {
        return Fail(Target, QStringLiteral("checking the target"), reason);
    }

#ifdef _WIN32
    // The path from the root down to the target's folder must be real folders, no links.
    TOutcome CheckConfined() const {
        const std::optional<QStringList> parts = PartsBelow(Options.ConfineTo, Target);
        if (!parts)
            return Outside(Options.ConfineTo, Target);
        QString at = QDir::cleanPath(QDir::fromNativeSeparators(Options.ConfineTo));
        for (int i = 0; i + 1 < parts->size(); ++i) {
            at = at.endsWith(QLatin1Char('/')) ? at + parts->at(i)
                                               : at + QLatin1Char('/') + parts->at(i);
            const QFileInfo fi(at);
            if (fi.isSymLink() || fi.isShortcut() || fi.isJunction() || !fi.isDir())
                return Fail(Target, QStringLiteral("checking the path"),
                            QStringLiteral("%1 is a link or not a folder; it is not followed")
                                .arg(Native(at)));
        }
        return TOutcome::Success();
    }

    // The target must be absent or a regular file; never a link, device, pipe or folder.
    TOutcome CheckTarget() const {
        const QFileInfo fi(Target);
        if (fi.isSymLink() || fi.isShortcut() || fi.isJunction())
            return Refuse(QStringLiteral("%1 is a link; it is not followed").arg(Native(Target)));
        if (fi.isDir())
            return Refuse(QStringLiteral("%1 is a folder").arg(Native(Target)));
        if (fi.exists() && !fi.isFile())
            return Refuse(QStringLiteral("%1 is not a regular file").arg(Native(Target)));
        return TOutcome::Success();
    }
#else
    // Opens the target's folder. Confined: from the root down, one component at a time,
    // never following a link.
    TOutcome OpenFolder() {
        const QFileInfo fi(Target);
        Name = QFile::encodeName(fi.fileName());
        if (Options.ConfineTo.isEmpty()) {
            const QString folder = fi.absolutePath();
            DirFd =
                ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (DirFd < 0) {
                const int e = errno;
                if (e == ENOENT || e == ENOTDIR)
                    return Fail(Target, QStringLiteral("opening the folder"),
                                QStringLiteral("the folder %1 does not exist").arg(Native(folder)));
                errno = e;
                return Fail(Target, QStringLiteral("opening the folder"), SystemReason());
            }
            return TOutcome::Success();
        }
        const std::optional<QStringList> parts = PartsBelow(Options.ConfineTo, Target);
        if (!parts)
            return Outside(Options.ConfineTo, Target);
        QString at = QDir::cleanPath(QDir::fromNativeSeparators(Options.ConfineTo));
        DirFd = ::open(QFile::encodeName(at).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (DirFd < 0)
            return Fail(Target, QStringLiteral("opening %1").arg(Native(at)), SystemReason());
        for (int i = 0; i + 1 < parts->size(); ++i) {
            at += QLatin1Char('/') + parts->at(i);
            const int next = ::openat(DirFd, QFile::encodeName(parts->at(i)).constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const int e = errno;
            ::close(DirFd);
            DirFd = next;
            if (next < 0) {
                if (e == ELOOP || e == ENOTDIR)
                    return Fail(Target, QStringLiteral("checking the path"),
                                QStringLiteral("%1 is a link or not a folder; it is not followed")
                                    .arg(Native(at)));
                errno = e;
                return Fail(Target, QStringLiteral("opening %1").arg(Native(at)), SystemReason());
            }
        }
        return TOutcome::Success();
    }

    // The target must be absent or a regular file; never a link, device, pipe or folder.
    // `mode` receives the permissions of a file that is there.
    TOutcome CheckTarget(mode_t* mode = nullptr) const {
        struct stat st;
        if (::fstatat(DirFd, Name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                return TOutcome::Success();
            return Fail(Target, QStringLiteral("checking the target"), SystemReason());
        }
        if (S_ISLNK(st.st_mode))
            return Refuse(QStringLiteral("%1 is a link; it is not followed").arg(Native(Target)));
        if (S_ISDIR(st.st_mode))
            return Refuse(QStringLiteral("%1 is a folder").arg(Native(Target)));
        if (!S_ISREG(st.st_mode))
            return Refuse(
                QStringLiteral("%1 is a device or pipe, not a regular file").arg(Native(Target)));
        if (mode)
            *mode = st.st_mode & 07777;
        return TOutcome::Success();
    }

    // Reads the temporary file back through a handle of its own (some file system drivers,
    // fusefat among them, give the writing handle zeros for a file under one cluster), its
    // cached pages dropped first so that the compare reads what the device holds as far as
    // the system lets us.
    bool ReadsBackAsWritten() const {
        const int in = ::openat(DirFd, TempName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0)
            return false;
        struct TCloser {
            int fd;
            ~TCloser() { ::close(fd); }
        } closer{in};
        ::posix_fadvise(in, 0, 0, POSIX_FADV_DONTNEED);
        off_t at = 0;
        const auto read = [&](char* data, qint64 size) -> qint64 {
            ssize_t n;
            do
                n = ::pread(in, data, size_t(size), at);
            while (n < 0 && errno == EINTR);
            if (n > 0)
                at += n;
            return n;
        };
        return ReadsBackAs(read, Written, Sum.result(), Options.ReadBackProgress);
    }
#endif
};

#ifdef _WIN32
namespace {
bool ReadsBackAsWritten(const QString& temp, qint64 written, const QByteArray& expected,
                        const std::function<bool(qint64)>& progress) {
    QFile back(temp);
    if (!back.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    return ReadsBackAs([&](char* data, qint64 size) { return back.read(data, size); }, written,
                       expected, progress);
}
} // namespace
#endif

TSafeFileWriter::TSafeFileWriter(QString target, TSafeWriteOptions options)
    : FImpl(std::make_unique<TImpl>()) {
    FImpl->Target = QDir::cleanPath(QDir::fromNativeSeparators(target));
    FImpl->Options = std::move(options);
}

TSafeFileWriter::~TSafeFileWriter() {
    Cancel();
}

qint64 TSafeFileWriter::Written() const {
    return FImpl->Written;
}

TOutcome TSafeFileWriter::Open() {
    TImpl& d = *FImpl;
    d.RemoveTemp(); // a second Open starts afresh
    d.Failed = false;
    d.FirstFailure = {};
    d.Written = 0;
    d.WrittenOut = 0;
    d.Sum.reset();
    const QString name = QFileInfo(d.Target).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return d.Refuse(QStringLiteral("%1 is not a file name").arg(Native(d.Target)));
#ifdef _WIN32
    if (!d.Options.ConfineTo.isEmpty())
        if (TOutcome c = d.CheckConfined(); !c)
            return c;
    if (TOutcome c = d.CheckTarget(); !c)
        return c;
    const QString folder = QFileInfo(d.Target).absolutePath();
    if (!QFileInfo(folder).isDir())
        return Fail(d.Target, QStringLiteral("opening the folder"),
                    QStringLiteral("the folder %1 does not exist").arg(Native(folder)));
    wchar_t tmp[MAX_PATH + 1];
    const std::wstring wfolder = Native(folder).toStdWString();
    if (!GetTempFileNameW(wfolder.c_str(), L"ztw", 0, tmp)) {
        d.Record(QStringLiteral("creating a temporary file"));
        return d.FirstFailure;
    }
    d.Temp = QString::fromWCharArray(tmp);
    d.H = CreateFileW(tmp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (d.H == INVALID_HANDLE_VALUE) {
        d.Record(QStringLiteral("creating a temporary file"));
        return d.Abandon();
    }
#else
    if (TOutcome c = d.OpenFolder(); !c) {
        d.CloseFolder();
        return c;
    }
    constexpr mode_t kAbsent = ~mode_t(0);
    mode_t oldMode = kAbsent;
    if (TOutcome c = d.CheckTarget(&oldMode); !c) {
        d.CloseFolder();
        return c;
    }
    for (int attempt = 0; attempt < 16 && d.Fd < 0; ++attempt) {
        // A short name of fixed length: the target's own name may already use all 255
        // bytes a name can have.
        const QByteArray tempName =
            ".zt-" +
            QByteArray::number(QRandomGenerator::system()->generate64() & 0xFFFFFFFFFFull, 36)
                .rightJustified(8, '0') +
            ".tmp";
        d.Fd = ::openat(d.DirFd, tempName.constData(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); // umask applies
        if (d.Fd >= 0)
            d.TempName = tempName;
        else if (errno != EEXIST)
            break;
    }
    if (d.Fd < 0) {
        d.Record(QStringLiteral("creating a temporary file"));
        return d.Abandon();
    }
    d.Temp =
        QFile::decodeName(QFile::encodeName(QFileInfo(d.Target).absolutePath()) + '/' + d.TempName);
    // A replaced file keeps its permissions, as it would when written in place.
    if (oldMode != kAbsent)
        ::fchmod(d.Fd, oldMode);
#endif
    d.IsOpen = true;
    return TOutcome::Success();
}

bool TSafeFileWriter::Write(const char* data, qint64 size) {
    TImpl& d = *FImpl;
    if (!d.IsOpen || d.Failed)
        return false;
    while (size > 0) {
#ifdef _WIN32
        DWORD done = 0;
        const DWORD chunk = DWORD(qMin<qint64>(size, 1 << 30));
        if (!WriteFile(d.H, data, chunk, &done, nullptr) || done == 0) {
            d.Record(QStringLiteral("writing"));
            return false;
        }
#else
        const ssize_t done = ::write(d.Fd, data, size_t(qMin<qint64>(size, 1 << 30)));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            d.Record(QStringLiteral("writing"));
            return false;
        }
#endif
        if (d.Options.ReadBack)
            d.Sum.addData(QByteArrayView(data, qsizetype(done)));
        data += done;
        size -= done;
        d.Written += done;
    }
#ifdef __linux__
    // Start writing each megabyte to the device while the rest is still being made, so
    // the fsync of the commit has only the tail left to wait for. Only a hint: the
    // fsync still checks everything.
    if (d.Written - d.WrittenOut >= (1 << 20)) {
        // Paced: what was started before must be on the device before more is taken.
        if (d.Options.PaceToDevice)
            ::sync_file_range(d.Fd, 0, d.WrittenOut, SYNC_FILE_RANGE_WAIT_BEFORE);
        ::sync_file_range(d.Fd, d.WrittenOut, d.Written - d.WrittenOut, SYNC_FILE_RANGE_WRITE);
        d.WrittenOut = d.Written;
    }
#endif
    return true;
}

TOutcome TSafeFileWriter::Commit() {
    TImpl& d = *FImpl;
    if (!d.IsOpen)
        return d.Failed ? d.FirstFailure
                        : Fail(d.Target, QStringLiteral("committing"),
                               QStringLiteral("the file is not open"));
    if (d.Failed)
        return d.Abandon();
#ifdef _WIN32
    if (!FlushFileBuffers(d.H)) {
        d.Record(QStringLiteral("flushing to the device"));
        return d.Abandon();
    }
    const bool closed = ::CloseHandle(d.H);
    d.H = INVALID_HANDLE_VALUE;
    if (!closed) {
        d.Record(QStringLiteral("closing"));
        return d.Abandon();
    }
    // Read the whole temporary file back before it replaces anything.
    if (d.Options.ReadBack &&
        !ReadsBackAsWritten(d.Temp, d.Written, d.Sum.result(), d.Options.ReadBackProgress)) {
        d.Failed = true;
        d.FirstFailure = Fail(d.Target, QStringLiteral("reading back"),
                              QStringLiteral("the file read back differs from what was written"));
        return d.Abandon();
    }
    // The target may have changed since Open; check again right before replacing it.
    if (TOutcome c = d.CheckTarget(); !c) {
        d.RemoveTemp();
        return c;
    }
    const std::wstring from = Native(d.Temp).toStdWString(), to = Native(d.Target).toStdWString();
    // Another reader (a virus scanner, the stick's file list) may hold the old file open
    // for a moment, and Windows refuses to replace an open file: try again for a while.
    const auto replace = [&] {
        return MoveFileExW(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    };
    bool replaced = replace();
    for (int i = 0;
         i < 20 && !replaced &&
         (GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_ACCESS_DENIED);
         ++i) {
        Sleep(100);
        replaced = replace();
    }
    if (!replaced) {
        d.Record(QStringLiteral("replacing the file"));
        return d.Abandon();
    }
    d.Temp.clear();
    d.IsOpen = false;
#else
    if (::fsync(d.Fd) != 0) {
        d.Record(QStringLiteral("flushing to the device"));
        return d.Abandon();
    }
    // Read the whole temporary file back before it replaces anything.
    if (d.Options.ReadBack && !d.ReadsBackAsWritten()) {
        d.Failed = true;
        d.FirstFailure = Fail(d.Target, QStringLiteral("reading back"),
                              QStringLiteral("the file read back differs from what was written"));
        return d.Abandon();
    }
    const int fd = d.Fd;
    d.Fd = -1;
    if (::close(fd) != 0) {
        d.Record(QStringLiteral("closing"));
        return d.Abandon();
    }
    // The target may have changed since Open; check again right before replacing it.
    if (TOutcome c = d.CheckTarget(); !c) {
        d.RemoveTemp();
        return c;
    }
    if (::renameat(d.DirFd, d.TempName.constData(), d.DirFd, d.Name.constData()) != 0) {
        d.Record(QStringLiteral("replacing the file"));
        return d.Abandon();
    }
    d.TempName.clear();
    d.Temp.clear();
    d.IsOpen = false;
    // Make the rename itself durable (some file systems cannot sync a folder; that is no
    // failure of the write).
    ::fsync(d.DirFd);
    d.CloseFolder();
#endif
    return TOutcome::Success();
}

void TSafeFileWriter::Cancel() {
    if (FImpl)
        FImpl->RemoveTemp();
}

TOutcome SafeWriteFile(const QString& target, const QByteArray& content,
                       const TSafeWriteOptions& options) {
    TSafeFileWriter w(target, options);
    if (TOutcome o = w.Open(); !o)
        return o;
    w.Write(content.constData(), content.size());
    return w.Commit();
}

TOutcome TSafeWriteDevice::Open() {
    TOutcome o = FWriter.Open();
    if (o)
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return o;
}

qint64 TSafeWriteDevice::writeData(const char* data, qint64 size) {
    if (!FFailure.Ok)
        return -1;
    if (FWriter.Write(data, size))
        return size;
    FFailure = FWriter.Commit(); // gives the first failure and removes the temporary file
    setErrorString(FFailure.UserText);
    return -1;
}

TOutcome TSafeWriteDevice::Commit() {
    close();
    return FFailure.Ok ? FWriter.Commit() : FFailure;
}

namespace {
void SyncFolderOf(const QString& path) {
#ifndef _WIN32
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
#else
    Q_UNUSED(path);
#endif
}
} // namespace

TOutcome RenameDurably(const QString& from, const QString& to) {
    const QString step = QStringLiteral("moving %1 here").arg(Native(from));
    if (QFileInfo(to).exists() || QFileInfo(to).isSymLink())
        return Fail(to, step, QStringLiteral("a file of that name is already there"));
#ifdef _WIN32
    const std::wstring f = Native(from).toStdWString(), t = Native(to).toStdWString();
    // No MOVEFILE_COPY_ALLOWED: a move that cannot be a rename must fail, not copy.
    if (!MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_WRITE_THROUGH))
        return Fail(to, step, SystemReason());
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return Fail(to, step, SystemReason());
#endif
    SyncFolderOf(to);
    SyncFolderOf(from);
    return TOutcome::Success();
}
