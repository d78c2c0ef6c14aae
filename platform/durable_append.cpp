/*
 * Appends journal lines, with one Append for Windows and one for other systems and a shared Failed
 * helper for their errors. AppendLineDurably makes the folder, then Append opens the file for
 * appending and looks at its last byte. When an earlier line was torn, it starts the new one on a
 * line of its own. It then writes the data in one call and syncs before closing. Each failing step
 * closes the handle and returns at once, naming that step.
 */
#include "platform/durable_append.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include "platform/win32_error.h"
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The user sees only the reason. The log detail reads "path: step: reason", with the path in
// native separators.
TOutcome Failed(const QString& path, const QString& step, const QString& reason) {
    return TOutcome::Failure(
        reason, QStringLiteral("%1: %2: %3").arg(QDir::toNativeSeparators(path), step, reason));
}

#ifdef _WIN32
QString LastError() {
    return Win32ErrorText(GetLastError());
}

TOutcome Append(const QString& path, const QByteArray& line) {
    const QString native = QDir::toNativeSeparators(path);
    // Append access without write access: every write lands at the end of the file.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()),
                           FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Failed(path, QStringLiteral("open"), LastError());
    QByteArray data = line;
    LARGE_INTEGER size{};
    // When the size cannot be read or the file is empty, nothing is prepended. Because c starts as
    // '\n', a failed read of the last byte also prepends nothing.
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0) {
        LARGE_INTEGER last{};
        last.QuadPart = size.QuadPart - 1;
        char c = '\n';
        DWORD got = 0;
        if (SetFilePointerEx(h, last, nullptr, FILE_BEGIN) && ReadFile(h, &c, 1, &got, nullptr) &&
            got == 1 && c != '\n')
            data.prepend('\n');
    }
    DWORD written = 0;
    // A write that stores fewer bytes than asked counts as a failure.
    const bool ok = WriteFile(h, data.constData(), DWORD(data.size()), &written, nullptr) &&
                    written == DWORD(data.size());
    if (!ok) {
        const QString reason = LastError();
        CloseHandle(h);
        return Failed(path, QStringLiteral("write"), reason);
    }
    if (!FlushFileBuffers(h)) {
        const QString reason = LastError();
        CloseHandle(h);
        return Failed(path, QStringLiteral("flush"), reason);
    }
    CloseHandle(h);
    return TOutcome::Success();
}
#else
QString Errno() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

TOutcome Append(const QString& path, const QByteArray& line) {
    const QByteArray name = QFile::encodeName(path);
    // Checked before open(), because O_CREAT would make the file exist afterwards. O_NOFOLLOW
    // refuses a symbolic link in place of the journal.
    const bool existed = QFileInfo::exists(path);
    const int fd =
        ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return Failed(path, QStringLiteral("open"), Errno());
    QByteArray data = line;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    char c = '\n';
    // pread reads the last byte without moving the offset. O_APPEND puts each write at the end
    // anyway.
    if (size > 0 && ::pread(fd, &c, 1, size - 1) == 1 && c != '\n')
        data.prepend('\n');
    // One write call: the whole line lands at the end or the call fails.
    const ssize_t n = ::write(fd, data.constData(), size_t(data.size()));
    if (n != ssize_t(data.size())) {
        // A short write sets no errno, so it gets its own reason.
        const QString reason = n < 0 ? Errno() : QStringLiteral("short write");
        ::close(fd);
        return Failed(path, QStringLiteral("write"), reason);
    }
    if (::fsync(fd) != 0) {
        const QString reason = Errno();
        ::close(fd);
        return Failed(path, QStringLiteral("sync"), reason);
    }
    ::close(fd);
    // The folder sync is best effort: if the folder cannot be opened or synced, the append still
    // succeeds.
    if (!existed) { // the new name must survive a power cut too
        const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return TOutcome::Success();
}
#endif

} // namespace

TOutcome AppendLineDurably(const QString& path, const QByteArray& line) {
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return Failed(path, QStringLiteral("create folder"),
                      QStringLiteral("the folder %1 cannot be created")
                          .arg(QDir::toNativeSeparators(folder)));
    return Append(path, line);
}
