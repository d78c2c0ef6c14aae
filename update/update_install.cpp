/*
 * Carries out an all-or-nothing install whose only shared state is the work folder on disk. Staged
 * downloads sit in new/<n>, displaced originals in aside/<n>, and the journal and installed mark
 * record how far an install got. The order is LockProgramFolder, PrepareUpdateWorkFolder, staging
 * each file at StagedFilePath, then InstallStagedFiles. RemoveUpdateLeftovers takes the same lock
 * at start-up. RollBack works from the journal and from which staged, aside and target paths still
 * exist, so one routine serves both a failure in this process and recovery after a crash.
 */
#include "update/update_install.h"

#include "platform/safe_write.h"
#include "platform/single_instance.h"
#include "update/update_log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// Names inside the work folder. The journal lists what an install will change; the installed mark,
// once present, tells RemoveLeftoversLocked not to roll back.
const QString kJournal = QStringLiteral("journal");
const QString kInstalledMark = QStringLiteral("installed");
// ReadJournal rejects a file that does not begin with this line, so a truncated or foreign file is
// never replayed.
const QByteArray kJournalHead = "Zentrivo update journal 1\n";

// Index is the file's position in the control file's list and picks new/<Index> and aside/<Index>.
// Existed decides whether rollback restores an original or only removes the new file.
struct TJournalFile {
    int Index = 0;
    bool Existed = false;
    QString Name;
};

struct TJournal {
    QStringList Folders; // created for the update, parents first
    QList<TJournalFile> Files;
};

QString Work(const QString& programDir) {
    return UpdateWorkFolder(programDir);
}
QString AsidePath(const QString& programDir, int index) {
    return Work(programDir) + QStringLiteral("/aside/%1").arg(index);
}
QString Target(const QString& programDir, const QString& name) {
    return QDir::cleanPath(programDir) + QLatin1Char('/') + name;
}

// Emits one tab-separated line per entry, e.g. file 2 that existed as bin/a.dll gives
// "F\t2\t1\tbin/a.dll". Names need no quoting because IsSafeUpdateName rejects control characters
// such as tab and newline.
QByteArray FormatJournal(const TJournal& j) {
    QByteArray s = kJournalHead;
    for (const QString& d : j.Folders)
        s += "D\t" + d.toUtf8() + '\n';
    for (const TJournalFile& f : j.Files)
        s += "F\t" + QByteArray::number(f.Index) + '\t' + (f.Existed ? "1" : "0") + '\t' +
             f.Name.toUtf8() + '\n';
    return s;
}

// Gives nothing when the file is missing or lacks the head line. Otherwise it keeps each line with
// the right field count and a safe name, and drops the rest, including the empty piece after the
// last newline.
std::optional<TJournal> ReadJournal(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray all = f.readAll();
    if (!all.startsWith(kJournalHead))
        return std::nullopt;
    TJournal j;
    for (const QByteArray& line : all.mid(kJournalHead.size()).split('\n')) {
        const QList<QByteArray> p = line.split('\t');
        if (p.size() == 2 && p[0] == "D" && IsSafeUpdateName(QString::fromUtf8(p[1])))
            j.Folders << QString::fromUtf8(p[1]);
        else if (p.size() == 4 && p[0] == "F" && IsSafeUpdateName(QString::fromUtf8(p[3])))
            j.Files << TJournalFile{p[1].toInt(), p[2] == "1", QString::fromUtf8(p[3])};
    }
    return j;
}

// Puts the program folder back as the journal says it was. Works from what is on disk,
// so it is right both straight after a failed step and after a power cut.
bool RollBack(const QString& programDir, const TJournal& j, TUpdateLog& log) {
    // Walks the files in reverse install order. A target present while its staged copy is gone
    // means the new file was renamed in. For a file that existed, no aside copy means nothing
    // moved; otherwise the new file is removed and the aside copy renamed back. For a new file,
    // only the installed copy is removed. Failures are logged and the walk continues, so as much
    // as possible is restored; any failure makes the result false.
    bool clean = true;
    for (auto it = j.Files.crbegin(); it != j.Files.crend(); ++it) {
        const QString target = Target(programDir, it->Name);
        const QString staged = StagedFilePath(programDir, it->Index);
        const QString aside = AsidePath(programDir, it->Index);
        const bool newInPlace = !QFileInfo::exists(staged) && QFileInfo::exists(target);
        if (it->Existed) {
            if (!QFileInfo::exists(aside))
                continue; // never moved: the old file is still in place
            if (newInPlace && !QFile::remove(target)) {
                log.Line(QStringLiteral("Roll back: cannot remove new %1").arg(it->Name));
                clean = false;
                continue;
            }
            if (const TOutcome o = RenameDurably(aside, target); !o) {
                log.Line(QStringLiteral("Roll back: ") + o.LogDetail);
                clean = false;
            }
        } else if (newInPlace && !QFile::remove(target)) {
            log.Line(QStringLiteral("Roll back: cannot remove new %1").arg(it->Name));
            clean = false;
        }
    }
    // Folders are removed deepest first. rmdir removes only empty folders, so one that still holds
    // files stays, and that does not count as a failure.
    for (auto it = j.Folders.crbegin(); it != j.Folders.crend(); ++it)
        QDir().rmdir(Target(programDir, *it));
    log.Line(clean ? QStringLiteral("Program folder restored")
                   : QStringLiteral("Program folder could NOT be fully restored"));
    return clean;
}

// Every folder on the way from the program folder to `name` must be a real folder or
// absent (then it is created); the file itself must be a regular file or absent.
TOutcome CheckTarget(const QString& programDir, const QString& name, QStringList& toCreate) {
    // Checks each ancestor in turn; "a/b/c.dll" checks "a", then "a/b". Absent ones are added to
    // toCreate parent-first, skipping any an earlier file already listed. A link or junction is
    // refused even when it points at a folder, so the install never writes through one.
    const QStringList parts = name.split(QLatin1Char('/'));
    QString rel;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        rel = rel.isEmpty() ? parts[i] : rel + QLatin1Char('/') + parts[i];
        const QFileInfo fi(Target(programDir, rel));
        if (fi.isSymLink() || fi.isJunction() || (fi.exists() && !fi.isDir()))
            return TOutcome::Failure(
                QStringLiteral("The program folder holds %1 where the update needs a folder.")
                    .arg(QDir::toNativeSeparators(rel)),
                QStringLiteral("%1 is not a folder").arg(fi.filePath()));
        if (!fi.exists() && !toCreate.contains(rel))
            toCreate << rel;
    }
    const QFileInfo fi(Target(programDir, name));
    if (fi.isSymLink() || fi.isJunction() || (fi.exists() && !fi.isFile()))
        return TOutcome::Failure(
            QStringLiteral("%1 in the program folder is not a plain file.")
                .arg(QDir::toNativeSeparators(name)),
            QStringLiteral("%1 is a link or not a regular file").arg(fi.filePath()));
    return TOutcome::Success();
}

} // namespace

QString UpdateWorkFolder(const QString& programDir) {
    return QDir::cleanPath(programDir) + QLatin1Char('/') + kUpdateWorkFolder;
}

QString StagedFilePath(const QString& programDir, int index) {
    return Work(programDir) + QStringLiteral("/new/%1").arg(index);
}

// Streams the file through the hash rather than reading it whole. `size` is set only on success.
TResult<QByteArray> FileSha256(const QString& path, qint64* size) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return TResult<QByteArray>::Failure(QStringLiteral("A downloaded file cannot be read."),
                                            path + QStringLiteral(": ") + f.errorString());
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        return TResult<QByteArray>::Failure(QStringLiteral("A downloaded file cannot be read."),
                                            path + QStringLiteral(": ") + f.errorString());
    if (size)
        *size = f.size();
    return TResult<QByteArray>::Success(h.result());
}

namespace {
void RemoveLeftoversLocked(const QString& programDir, TUpdateLog& log);
} // namespace

// Expects the caller to hold the folder lock, since RemoveLeftoversLocked may roll back a journal.
// A work folder or link still present afterwards is a failure, not something to reuse. A half-made
// set of the three folders is removed again.
TOutcome PrepareUpdateWorkFolder(const QString& programDir, TUpdateLog& log) {
    const QFileInfo dir(programDir);
    if (!dir.isDir())
        return TOutcome::Failure(QStringLiteral("The program folder does not exist."), programDir);
    RemoveLeftoversLocked(programDir, log);
    const QString work = Work(programDir);
    if (QFileInfo::exists(work) || QFileInfo(work).isSymLink())
        return TOutcome::Failure(QStringLiteral("An earlier update could not be cleared away."),
                                 work + QStringLiteral(" is still there"));
    QDir d;
    if (!d.mkdir(work) || !d.mkdir(work + QStringLiteral("/new")) ||
        !d.mkdir(work + QStringLiteral("/aside"))) {
        QDir(work).removeRecursively();
        return TOutcome::Failure(QStringLiteral("The program folder cannot be written."),
                                 QStringLiteral("cannot create ") + work);
    }
    return TOutcome::Success();
}

// finish is the only exit. It logs any failure with user text and detail, and removes the work
// folder on every path, success included.
TOutcome InstallStagedFiles(const QString& programDir, const QList<TUpdateFile>& files,
                            TUpdateLog& log) {
    const QString work = Work(programDir);
    auto finish = [&](TOutcome o) {
        if (!o)
            log.Line(QStringLiteral("Install failed: ") + o.UserText + QStringLiteral(" (") +
                     o.LogDetail + QLatin1Char(')'));
        QDir(work).removeRecursively();
        return o;
    };

    // Everything is checked before the first file is touched.
    TJournal j;
    // Pass one changes nothing. Each name is checked again, missing folders are collected, each
    // staged copy is re-hashed in case it changed since download, and it is recorded whether a
    // target already exists.
    for (int i = 0; i < files.size(); ++i) {
        const TUpdateFile& f = files[i];
        if (!IsSafeUpdateName(f.Name))
            return finish(TOutcome::Failure(QStringLiteral("The update names a file outside "
                                                           "the program folder."),
                                            f.Name));
        if (TOutcome o = CheckTarget(programDir, f.Name, j.Folders); !o)
            return finish(o);
        qint64 size = -1;
        const TResult<QByteArray> sum = FileSha256(StagedFilePath(programDir, i), &size);
        if (!sum)
            return finish(sum);
        if (size != f.Size || sum.Value != f.Sha256)
            return finish(TOutcome::Failure(
                QStringLiteral("A downloaded file is damaged."),
                QStringLiteral("%1: staged copy no longer matches its size and SHA-256")
                    .arg(f.Name)));
        j.Files << TJournalFile{i, QFileInfo::exists(Target(programDir, f.Name)), f.Name};
    }
    // Written before any folder or file changes, so after a crash RemoveLeftoversLocked has the
    // list to undo.
    if (TOutcome o = SafeWriteFile(work + QLatin1Char('/') + kJournal, FormatJournal(j)); !o)
        return finish(o);

    // From here a failure must undo partial changes: fail rolls back from the in-memory journal
    // before finish removes the work folder.
    auto fail = [&](const TOutcome& o) {
        RollBack(programDir, j, log);
        return finish(o);
    };
    for (const QString& d : j.Folders)
        if (!QDir().mkdir(Target(programDir, d)))
            return fail(
                TOutcome::Failure(QStringLiteral("The program folder cannot be written."),
                                  QStringLiteral("cannot create ") + Target(programDir, d)));
    for (const TJournalFile& f : j.Files) {
        const QString target = Target(programDir, f.Name);
        const QString staged = StagedFilePath(programDir, f.Index);
        // The original is renamed to aside/<n> first, freeing the target for the staged copy. A
        // crash between the two renames leaves no target, which RollBack handles by renaming the
        // aside copy back.
        if (f.Existed) {
            const QString aside = AsidePath(programDir, f.Index);
            if (TOutcome o = RenameDurably(target, aside); !o)
                return fail(TOutcome::Failure(
                    QStringLiteral("%1 cannot be replaced: %2").arg(f.Name, o.UserText),
                    o.LogDetail));
            // The new file keeps the old one's permissions (the executable stays executable).
            QFile::setPermissions(staged, QFile::permissions(aside));
        }
        if (TOutcome o = RenameDurably(staged, target); !o)
            return fail(TOutcome::Failure(
                QStringLiteral("%1 cannot be written: %2").arg(f.Name, o.UserText), o.LogDetail));
        log.Line(QStringLiteral("Installed ") + f.Name);
    }
    // From here on the new version stands; a power cut no longer undoes it.
    SafeWriteFile(work + QLatin1Char('/') + kInstalledMark, QByteArray("1\n"));
    // If finish cannot remove the whole work folder, e.g. the running program's aside copy, the
    // remaining mark tells the next start to delete leftovers without rolling back.
    return finish(TOutcome::Success());
}

namespace {

// The leftovers of an install that is not running (the caller holds the folder's lock).
void RemoveLeftoversLocked(const QString& programDir, TUpdateLog& log) {
    // A link in place of the work folder is removed without looking inside. A folder without the
    // installed mark but with a readable journal is rolled back. The folder is then removed, which
    // also covers stale downloads from a run that never wrote a journal.
    const QString work = Work(programDir);
    const QFileInfo wi(work);
    if (wi.isSymLink()) {
        QFile::remove(work); // never followed
        return;
    }
    if (!wi.exists())
        return;
    if (!QFileInfo::exists(work + QLatin1Char('/') + kInstalledMark)) {
        if (const auto j = ReadJournal(work + QLatin1Char('/') + kJournal)) {
            log.Line(QStringLiteral("Undoing an update that was cut off"));
            RollBack(programDir, *j, log);
        }
    }
    // On Windows the aside copy of a program still running cannot be removed yet.
    if (!QDir(work).removeRecursively())
        log.Line(QStringLiteral("Some files of an earlier update remain in ") + work);
}

} // namespace

// Tries once without waiting. The failure text separates a lock held by another install from one
// that cannot be taken at all.
TOutcome LockProgramFolder(TFolderLock& lock) {
    if (lock.TryAcquire())
        return TOutcome::Success();
    if (lock.HeldElsewhere())
        return TOutcome::Failure(QStringLiteral("Another update is being installed into this "
                                                "program folder; try again when it has ended."),
                                 QStringLiteral("program folder lock: ") + lock.Reason());
    return TOutcome::Failure(QStringLiteral("The program folder cannot be locked for the update."),
                             QStringLiteral("program folder lock: ") + lock.Reason());
}

// The existence checks come first, so a start with nothing to clean takes no lock and logs
// nothing.
void RemoveUpdateLeftovers(const QString& programDir, TUpdateLog& log) {
    if (!QFileInfo(UpdateWorkFolder(programDir)).exists() &&
        !QFileInfo(UpdateWorkFolder(programDir)).isSymLink())
        return;
    // A journal is only an install cut off when no install holds the folder.
    TFolderLock lock(programDir);
    // A journal under a live install belongs to it and must not be rolled back.
    if (!lock.TryAcquire()) {
        log.Line(QStringLiteral("An update is being installed; its files are left alone (") +
                 lock.Reason() + QLatin1Char(')'));
        return;
    }
    RemoveLeftoversLocked(programDir, log);
}
