#pragma once

#include "platform/outcome.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <optional>

// The update control file "Zentrivo.INF": plain UTF-8 text a person can read and check.
//
//   # Zentrivo update control file
//   Format: 1
//   Version: 2.3.0.10
//   File: 1234567 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 Zentrivo.exe
//
// "File:" gives size in bytes, SHA-256 in hex and the name relative to the program folder
// ('/' between folders; the rest of the line, so names may hold spaces). Blank lines and
// lines starting with '#' are ignored. The file is only believed after its detached
// signature "Zentrivo.INF.sig" has been checked (update_signature.h).

// Names of the two files on the server.
inline const QString kUpdateControlName = QStringLiteral("Zentrivo.INF");
inline const QString kUpdateSignatureName = QStringLiteral("Zentrivo.INF.sig");

// Limits that keep a hostile or broken server from exhausting memory or disk.
constexpr qint64 kMaxControlFileSize = 64 * 1024;
constexpr qint64 kMaxUpdateFileSize = qint64(1) << 30;
constexpr int kMaxUpdateFiles = 1000;

// The folder inside the program folder that holds downloads and the aside copies while an
// update is installed; no listed file may lie in it.
inline const QString kUpdateWorkFolder = QStringLiteral(".zentrivo-update");

struct TUpdateFile {
    QString Name; // relative to the program folder, '/' separated, checked
    qint64 Size = 0;
    QByteArray Sha256; // 32 raw bytes
};

struct TUpdateControl {
    QString Version; // four numbers
    QList<TUpdateFile> Files;
};

// A version as four numbers, "2.3.0.10"; nothing when the text is not exactly that.
using TVersionNumber = std::array<quint32, 4>;
std::optional<TVersionNumber> ParseVersion(const QString& text);
// Negative, zero or positive as `a` is older, the same or newer than `b`; both must parse.
int CompareVersions(const TVersionNumber& a, const TVersionNumber& b);

// Whether `name` may be written below the program folder: relative, '/' separated, no
// empty, "." or ".." parts, nothing Windows would read as a drive, stream, device or a
// different name (':', '\\', "<>\"|?*", control characters, trailing dots or spaces, CON,
// NUL, COM1, ...), and not inside the update's own work folder. `why` gets the reason.
bool IsSafeUpdateName(const QString& name, QString* why = nullptr);

// Reads a control file; any fault in it is a failure naming the line.
TResult<TUpdateControl> ParseUpdateControl(const QByteArray& text);
// Writes one in the form above (the publisher's side).
QByteArray FormatUpdateControl(const TUpdateControl& control);
