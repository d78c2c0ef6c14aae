#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#ifdef _WIN32
#include <windows.h>
#endif

// The tests start Linux programs as helpers (python3 with the loopback servers, openssl,
// objcopy, srec_cat). Built for Windows, the tests run under Wine, and a Linux program started
// from there sees Unix paths: C:\users\me\Temp\x is ~/.wine/drive_c/users/me/Temp/x, Z:\tmp\x
// is /tmp/x. These helpers hand such a program what it can open. Elsewhere they change nothing.

// True when `path` is a Windows path with a drive (C:/x, C:\x).
inline bool IsDrivePath(const QString& path) {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[/\\\\]"));
    return drive.match(path).hasMatch();
}

// The Unix path of `path` as Wine maps it; `path` itself when not under Wine or no drive path.
inline QString HostPath(const QString& path) {
#ifdef _WIN32
    if (!IsDrivePath(path))
        return path;
    using TUnixName = char*(__cdecl*)(const wchar_t*);
    static const auto unixName = reinterpret_cast<TUnixName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        return path; // real Windows: there are no Linux helpers to hand paths to
    const std::wstring native =
        QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
    char* converted = unixName(native.c_str());
    if (!converted)
        return path;
    const QString result = QFile::decodeName(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
#else
    return path;
#endif
}

inline QStringList HostArgs(const QStringList& args) {
    QStringList r;
    r.reserve(args.size());
    for (const QString& a : args)
        r << HostPath(a);
    return r;
}

// A Linux helper program by name: under Wine its full path, as Wine's search path holds only
// Windows folders. Programs of our own (.exe) are left alone.
inline QString HostProgram(const QString& program) {
#ifdef _WIN32
    if (!program.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) &&
        !program.contains(QLatin1Char('/')) && !program.contains(QLatin1Char('\\')))
        return QStringLiteral("/usr/bin/") + program;
#endif
    return program;
}

// True for a program of our own (built for the system the tests run on).
inline bool IsOwnProgram(const QString& program) {
#ifdef _WIN32
    return program.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive);
#else
    (void)program;
    return false;
#endif
}

// The name a test gives a loopback TLS server. Schannel (libcurl on Windows) matches a server
// certificate against its DNS names only, never an IP entry: there it is "localhost", which
// the test certificates name besides 127.0.0.1.
inline QString TlsLoopbackName() {
#ifdef _WIN32
    return QStringLiteral("localhost");
#else
    return QStringLiteral("127.0.0.1");
#endif
}

// True when this Windows program runs under Wine. Wine's Schannel accepts a server certificate
// of an unknown CA when no CA file is given, where Windows refuses it: the tests do not take
// Wine's word for that check.
inline bool RunningUnderWine() {
#ifdef _WIN32
    static const bool wine =
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
#else
    return false;
#endif
}
