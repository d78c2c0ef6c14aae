#pragma once

#include "platform/outcome.h"
#include "update/update_control.h"

#include <QList>
#include <QString>

class TFolderLock;
class TUpdateLog;

// Installing the files of an update into the program folder, all or nothing.
//
// Every listed file is first downloaded into <program>/.zentrivo-update/new/<n> and
// checked (size, SHA-256). Only then is a journal written and each file moved into
// place: the old file is moved aside to .../aside/<n> (this also works for the running
// executable on Windows) and the new one moved in, each a rename on the same volume. Any
// failure moves everything back. A power cut in the middle is undone at the next start
// by RemoveUpdateLeftovers from the journal; a finished install leaves only aside copies
// that could not be removed while the program ran, which the next start removes.

QString UpdateWorkFolder(const QString& programDir);
// Where listed file `index` is downloaded to before it is installed.
QString StagedFilePath(const QString& programDir, int index);

// One install per program folder at a time, across processes: the install holds this lock
// on the folder from before its work folder is made until it has ended. Refused at once
// when another install holds it.
TOutcome LockProgramFolder(TFolderLock& lock);

// A fresh, empty work folder, after settling whatever an earlier run left there. The
// caller holds the folder's lock.
TOutcome PrepareUpdateWorkFolder(const QString& programDir, TUpdateLog& log);

// SHA-256 and size of a file as it is on disk.
TResult<QByteArray> FileSha256(const QString& path, qint64* size = nullptr);

// Checks the staged files once more and moves them into place; on failure the program
// folder is as it was. The work folder is removed either way (as far as it can be).
TOutcome InstallStagedFiles(const QString& programDir, const QList<TUpdateFile>& files,
                            TUpdateLog& log);

// At start-up: undoes an install that was cut off, removes aside copies and stale
// downloads. Quiet when there is nothing to do; leaves everything alone while an install
// (of this or another process) holds the folder's lock.
void RemoveUpdateLeftovers(const QString& programDir, TUpdateLog& log);
