#include "platform/safe_write.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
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

// The path from `root` down to `target`'s folder must be real folders, no links.
TOutcome CheckConfined(const QString& root, const QString& target) {
    const QString r = QDir::cleanPath(QDir::fromNativeSeparators(root));
    const QString t = QDir::cleanPath(QDir::fromNativeSeparators(target));
    const QString prefix = r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/');
    if (!t.startsWith(prefix))
        return Fail(target, QStringLiteral("checking the path"),
                    QStringLiteral("the file would lie outside %1").arg(Native(root)));
    const QStringList parts = t.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at = r;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == QLatin1String(".."))
            return Fail(target, QStringLiteral("checking the path"),
                        QStringLiteral("the path leaves %1").arg(Native(root)));
        at = at.endsWith(QLatin1Char('/')) ? at + parts[i] : at + QLatin1Char('/') + parts[i];
        const QFileInfo fi(at);
        if (fi.isSymLink() || fi.isShortcut() || fi.isJunction() || !fi.isDir())
            return Fail(
                target, QStringLiteral("checking the path"),
                QStringLiteral("%1 is not a folder of its own (a link or a file)").arg(Native(at)));
    }
    return TOutcome::Success();
}

} // namespace

struct TSafeFileWriter::TImpl {
    QString Target;
    TSafeWriteOptions Options;
    QString Temp;
    bool IsOpen = false;
    bool Failed = false;
    TOutcome FirstFailure;
    qint64 Written = 0;
    QCryptographicHash Sum{QCryptographicHash::Sha256};
#ifdef _WIN32
    HANDLE H = INVALID_HANDLE_VALUE;
#else
    int Fd = -1;
#endif

    static QString SystemReason() {
#ifdef _WIN32
        wchar_t* buf = nullptr;
        const DWORD code = GetLastError();
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
        QString s = buf ? QString::fromWCharArray(buf).trimmed() : QString::number(code);
        LocalFree(buf);
        return s;
#else
        return QString::fromLocal8Bit(std::strerror(errno));
#endif
    }

    void Record(const QString& step) {
        if (!Failed) {
            Failed = true;
            FirstFailure = Fail(Target, step, SystemReason());
        }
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

    void RemoveTemp() {
        CloseHandle();
        if (!Temp.isEmpty())
            QFile::remove(Temp);
        Temp.clear();
        IsOpen = false;
    }

    // The target must be absent or a regular file; never a link, device, pipe or folder.
    TOutcome CheckTarget() const {
        const QFileInfo fi(Target);
        if (fi.isSymLink() || fi.isShortcut() || fi.isJunction())
            return Fail(Target, QStringLiteral("checking the target"),
                        QStringLiteral("the target is a link; it is not followed"));
        if (fi.exists() && !fi.isFile())
            return Fail(Target, QStringLiteral("checking the target"),
                        QStringLiteral("the target is not a regular file"));
#ifndef _WIN32
        struct stat st;
        if (::lstat(QFile::encodeName(Target).constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return Fail(Target, QStringLiteral("checking the target"),
                        QStringLiteral("the target is not a regular file"));
#endif
        return TOutcome::Success();
    }

    // The temporary file as it is on the device holds exactly what was written.
    bool ReadsBackAsWritten() const {
        QFile back(Temp);
        if (!back.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        QCryptographicHash sum(QCryptographicHash::Sha256);
        qint64 total = 0;
        QByteArray buf(1 << 16, Qt::Uninitialized);
        for (;;) {
            const qint64 n = back.read(buf.data(), buf.size());
            if (n < 0)
                return false;
            if (n == 0)
                break;
            sum.addData(QByteArrayView(buf.constData(), n));
            total += n;
        }
        return total == Written && sum.result() == Sum.result();
    }
};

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
    if (!d.Options.ConfineTo.isEmpty())
        if (TOutcome c = CheckConfined(d.Options.ConfineTo, d.Target); !c)
            return c;
    if (TOutcome c = d.CheckTarget(); !c)
        return c;
    const QFileInfo fi(d.Target);
    const QString folder = fi.absolutePath();
    if (!QFileInfo(folder).isDir())
        return Fail(d.Target, QStringLiteral("opening"),
                    QStringLiteral("the folder %1 does not exist").arg(Native(folder)));
#ifdef _WIN32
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
        TOutcome f = d.FirstFailure;
        d.RemoveTemp();
        return f;
    }
#else
    QByteArray tmpl =
        QFile::encodeName(folder + QLatin1String("/.") + fi.fileName() + QLatin1String(".XXXXXX"));
    d.Fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (d.Fd < 0) {
        d.Record(QStringLiteral("creating a temporary file"));
        return d.FirstFailure;
    }
    d.Temp = QFile::decodeName(tmpl);
    // Keep the permissions an ordinary new file would get, not mkstemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(d.Fd, 0666 & ~mask);
#endif
    d.IsOpen = true;
    d.Failed = false;
    d.Written = 0;
    d.Sum.reset();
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
    return true;
}

TOutcome TSafeFileWriter::Commit() {
    TImpl& d = *FImpl;
    if (!d.IsOpen)
        return Fail(d.Target, QStringLiteral("committing"), QStringLiteral("the file is not open"));
    if (d.Failed) {
        TOutcome f = d.FirstFailure;
        d.RemoveTemp();
        return f;
    }
#ifdef _WIN32
    if (!FlushFileBuffers(d.H)) {
#else
    if (::fsync(d.Fd) != 0) {
#endif
        d.Record(QStringLiteral("flushing to the device"));
        TOutcome f = d.FirstFailure;
        d.RemoveTemp();
        return f;
    }
#ifdef _WIN32
    const bool closed = ::CloseHandle(d.H);
    d.H = INVALID_HANDLE_VALUE;
#else
    const bool closed = ::close(d.Fd) == 0;
    d.Fd = -1;
#endif
    if (!closed) {
        d.Record(QStringLiteral("closing"));
        TOutcome f = d.FirstFailure;
        d.RemoveTemp();
        return f;
    }
    if (d.Options.ReadBack) {
        // Read the whole temporary file back before it replaces anything.
        if (!d.ReadsBackAsWritten()) {
            TOutcome f = Fail(d.Target, QStringLiteral("reading back"),
                              QStringLiteral("the file read back differs from what was written"));
            d.RemoveTemp();
            return f;
        }
    }
    // The target may have changed since Open; check again right before replacing it.
    if (TOutcome c = d.CheckTarget(); !c) {
        d.RemoveTemp();
        return c;
    }
#ifdef _WIN32
    const std::wstring from = Native(d.Temp).toStdWString(), to = Native(d.Target).toStdWString();
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
#else
    if (::rename(QFile::encodeName(d.Temp).constData(), QFile::encodeName(d.Target).constData()) !=
        0) {
#endif
        d.Record(QStringLiteral("replacing the file"));
        TOutcome f = d.FirstFailure;
        d.RemoveTemp();
        return f;
    }
    d.Temp.clear();
    d.IsOpen = false;
#ifndef _WIN32
    // Make the rename itself durable.
    const int dir = ::open(QFile::encodeName(QFileInfo(d.Target).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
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
    if (!MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_WRITE_THROUGH)) {
        wchar_t* buf = nullptr;
        const DWORD code = GetLastError();
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
        const QString reason = buf ? QString::fromWCharArray(buf).trimmed() : QString::number(code);
        LocalFree(buf);
        return Fail(to, step, reason);
    }
#else
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return Fail(to, step, QString::fromLocal8Bit(std::strerror(errno)));
#endif
    SyncFolderOf(to);
    SyncFolderOf(from);
    return TOutcome::Success();
}
