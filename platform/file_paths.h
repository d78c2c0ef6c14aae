#pragma once

#include <QString>

// True when the two paths name the same file as this platform compares names (letter
// case ignored on Windows).
bool IsSameFilePath(const QString& a, const QString& b);

// Why Windows would not make `part` one file or folder of exactly that name, or would open
// a device instead: one of <>"|?*, a leading space, a trailing dot or space, or a device
// name whatever its extension (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9, so
// "NUL.txt" too). Empty when the name part is fine there. The update checks its names with
// this on every system (an update is published for Windows as well).
QString WindowsNameProblem(const QString& part);

// WindowsNameProblem on Windows; empty elsewhere, where such names are ordinary names.
QString NameProblemOnThisSystem(const QString& part);

// The error log: "C:\Users\Public\Zentrivo Error.log" on Windows, a file of the same name
// in the user's data folder elsewhere.
QString PlatformErrorLogPath();
