#pragma once

#include "platform/outcome.h"

#include <QByteArray>
#include <QString>

// Appends one line to a journal file and waits until it is on the disk: the file (and its
// folder) is created when missing, the line is written in one call at the end of the file
// (so two programs appending at once never interleave within a line), and the file is
// synced before this returns. When an earlier append was cut short and the file does not
// end in a line feed, the new line starts on a line of its own, so one torn line never
// spoils the next. `line` must end in '\n'. A failure carries the system's reason.
TOutcome AppendLineDurably(const QString& path, const QByteArray& line);
