#pragma once

// Windows only: the system's own sentence for an error code, as the user reads it.

#include <QString>
#include <windows.h>

inline QString Win32ErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    QString text = n ? QString::fromWCharArray(buffer, int(n)).trimmed()
                     : QStringLiteral("System error %1").arg(code);
    if (buffer)
        LocalFree(buffer);
    return text;
}
