#pragma once

#include <QDateTime>
#include <QString>
#include <exception>

// Where the error log lives: "C:\Users\Public\Zentrivo Error.log" on Windows, a file of
// the same name in the user's data folder elsewhere.
QString DefaultErrorLogPath();

// Class name of an escaped error as the log shows it.
QString ErrorClassName(const std::exception& e);
QString ErrorMessage(const std::exception& e);

// The three log lines for an error at `when`, each ending in CR LF.
QString FormatErrorEntry(const std::exception& e, const QDateTime& when);

// Appends the entry to the log file (created when missing). Never throws: a log that
// cannot be written must not hide the error being reported.
bool LogError(const std::exception& e, const QString& logPath = DefaultErrorLogPath());
