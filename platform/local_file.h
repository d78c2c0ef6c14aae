#pragma once

#include "platform/outcome.h"

#include <QByteArray>
#include <QString>

// The program's own small files (the web index, the settings, the error log) are read and
// appended only when they are what they claim to be: a regular file of sane size. A FIFO
// in their place would block the reader for ever, a device would be read until memory
// runs out, a folder would silently store nothing. They are opened without blocking and
// checked on the open handle, so a swap after a check changes nothing.

// The default cap for the index and the settings files.
constexpr qint64 kMaxLocalFileBytes = qint64(64) * 1024 * 1024;

struct TLocalFileRead : TResult<QByteArray> {
    bool Missing = false; // nothing of that name: Ok is false, and that alone is no fault
    bool Refused = false; // there is something, but no regular file of sane size
};

// The whole file, at most `maxBytes`. A missing file, a name that is not a regular file,
// a larger file and a failed read each come back as a failure naming the file.
TLocalFileRead ReadLocalFile(const QString& path, qint64 maxBytes = kMaxLocalFileBytes);

// Appends `data` to the file (created when absent). Nothing is written unless the file is
// a regular file.
TOutcome AppendLocalFile(const QString& path, const QByteArray& data);
