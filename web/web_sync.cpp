/*
 * Keeps a local copy of the published file tree up to date. Connect reads the local index file and
 * walks the published tree through the client's find calls, turning each accepted entry into a
 * node and a listing line. It then parses those lines into the published list, carries the local
 * revisions over, zeroes files missing on disk, marks clashes and rewrites the index. DownloadAll
 * then fetches each file whose revisions differ, rewriting the index after every arrival. Nodes
 * and published records are indexed by the same entry number, and FBusy, FCancel and FReady allow
 * one operation at a time, make cancels take effect, and make a run wait for a finished connect.
 */
#include "web/web_sync.h"

#include "platform/file_paths.h"
#include "platform/local_file.h"
#include "platform/safe_write.h"
#include "web/Dropbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>

namespace {

// Deeper than any folder tree the maker publishes; stops a server that lists a folder
// inside itself.
constexpr int kMaxDepth = 32;

// Wraps the client's download progress handler for one connect or run: the previous
// handler still runs (the window's progress bar), then the caller's events, then the
// cancel request.
class TProgressHook {
public:
    // Captures the events and the cancel flag by reference, so both must outlive the hook; the
    // callers pass their own argument and the member FCancel, and the hook is a local of the same
    // call.
    TProgressHook(TDropbox& client, const TWebEvents& events, const bool& cancel)
        : FClient(client), FPrevious(client.OnDownloadProgress) {
        client.OnDownloadProgress = [previous = FPrevious, &events,
                                     &cancel](TDropbox& sender, qint64 position, qint64 total,
                                              bool& stop) {
            if (previous)
                previous(sender, position, total, stop);
            if (events.Progress)
                events.Progress(position, total);
            // The flag is checked at every progress event, so a cancel reaches a running transfer
            // at its next event, not only between steps.
            if (cancel)
                stop = true;
        };
    }
    // Restoring on destruction undoes the wrap on every return path of Connect and DownloadAll,
    // including early failures and exceptions.
    ~TProgressHook() { FClient.OnDownloadProgress = FPrevious; }
    TProgressHook(const TProgressHook&) = delete;
    TProgressHook& operator=(const TProgressHook&) = delete;

private:
    TDropbox& FClient;
    TDropbox::TDTransferProgressEvent FPrevious;
};

// Sets the flag for its scope and clears it on any exit; callers check the flag first and refuse
// when it is set, so clearing to false rather than to a saved value is enough.
class TBusyGuard {
public:
    explicit TBusyGuard(bool& busy) : FBusy(busy) { FBusy = true; }
    ~TBusyGuard() { FBusy = false; }
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;

private:
    bool& FBusy;
};

// The message box gets only the escaped server message, while the log detail keeps the error class
// and the step, e.g. "… while listing /docs: …".
TOutcome FromError(const EZentrivo& e, const QString& doing) {
    return TOutcome::Failure(
        EscapeServerText(e.Message()),
        QStringLiteral("%1 while %2: %3").arg(QLatin1String(e.ClassName()), doing, e.Message()));
}

} // namespace

TWebSync::TWebSync(TDropbox& client, TWebSyncSettings settings)
    : FClient(client), FSettings(std::move(settings)) {}

// Example: documents "D:/Docs" and product "\App\" give "/App/", then "/App", then "D:/Docs/App";
// an empty product folder gives "/", which cleanPath drops again.
QString TWebSync::ProductFolderPath() const {
    if (FSettings.DocumentsFolder.isEmpty())
        return {};
    QString product = QString(FSettings.ProductFolder).replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (product.endsWith(QLatin1Char('/')))
        product.chop(1);
    if (!product.startsWith(QLatin1Char('/')))
        product.prepend(QLatin1Char('/'));
    return QDir::cleanPath(FSettings.DocumentsFolder + product);
}

QString TWebSync::IndexFilePath() const {
    const QString product = ProductFolderPath();
    return product.isEmpty() ? QString() : product + QLatin1Char('/') + FSettings.WebIndexFileName;
}

// Only the direct parent's name is used, so /a/b/x.bin goes into product/b; this flattening is why
// files of one name in different trees can clash.
QString TWebSync::DestinationFolder(int entry) const {
    const int parent = FNodes.at(size_t(entry)).Parent;
    if (parent < 0)
        return ProductFolderPath();
    return ProductFolderPath() + QLatin1Char('/') + FNodes.at(size_t(parent)).Name;
}

QString TWebSync::LocalFile(int entry) const {
    return DestinationFolder(entry) + QLatin1Char('/') + FNodes.at(size_t(entry)).Name;
}

QString TWebSync::NodeText(int entry) const {
    return EscapeServerText(FNodes.at(size_t(entry)).Path);
}

// Depth-first, pre-order walk: each folder is recursed into right after its node is pushed, so its
// children follow it and take its index as Parent.
TOutcome TWebSync::Browse(int parent, int depth) {
    if (depth > kMaxDepth)
        return TOutcome::Failure(
            QStringLiteral("The published folders are nested more than %1 deep.").arg(kMaxDepth));
    if (FCancel)
        return TOutcome::Failure(WebTexts::Cancelled());
    // The root is listed as "/"; the trailing '/' on folder is needed to compare it with the
    // folder part of each entry's path.
    const QString path = parent < 0 ? QStringLiteral("/") : FNodes.at(size_t(parent)).Path;
    QString folder = path;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    try {
        TDFileInfo* f = nullptr;
        // The cache bounds are checked after every listing, because the cache keeps all listings
        // of the walk; a nonzero result from FindFirst only gets past those checks and then
        // returns success with no entries taken.
        const int found = FClient.FindFirst(f, path);
        // One sync holds every listing until it ends: a tree beyond these bounds would
        // take the memory of the whole machine.
        if (FClient.FindCacheEntries() > FSettings.MaxEntries)
            return TOutcome::Failure(
                QStringLiteral("The published folders hold more than %1 entries (stopped at %2); "
                               "nothing was changed.")
                    .arg(FSettings.MaxEntries)
                    .arg(EscapeServerText(path)));
        if (FClient.FindCacheBytes() > FSettings.MaxListingBytes)
            return TOutcome::Failure(
                QStringLiteral("The listings of the published folders are larger than %1 bytes "
                               "(stopped at %2); nothing was changed.")
                    .arg(FSettings.MaxListingBytes)
                    .arg(EscapeServerText(path)));
        if (found != 0)
            return TOutcome::Success();
        do {
            const QString name = ExtractUrlFileName(f->Path());
            // An entry is refused for an unsafe name, for lying outside the listed folder
            // (compared without case), or for taking the index file's name in the root.
            QString reason = UnsafeNameReason(name);
            if (reason.isEmpty() &&
                ExtractUrlPath(f->Path()).compare(folder, Qt::CaseInsensitive) != 0)
                reason = QStringLiteral("the entry is not inside the folder listed");
            // A published file must never take the place of the index file itself.
            if (reason.isEmpty() && parent < 0 &&
                name.compare(FSettings.WebIndexFileName, Qt::CaseInsensitive) == 0)
                reason = QStringLiteral("the name is that of the web index file");
            // Both revision readings must succeed: "1a" reads as 26, whose decimal text read as
            // hex is 38; when the second reading fails, its result replaces the first so its text
            // becomes the reason.
            TResult<quint64> revision = ListingRevision(f->Revision());
            if (reason.isEmpty() && revision)
                if (const auto second = IndexRevision(revision.Value); !second)
                    revision = TResult<quint64>::From(second);
            if (reason.isEmpty() && !revision)
                reason = revision.UserText;
            if (!reason.isEmpty()) {
                FSkipped << EscapeServerText(f->Path()) + QStringLiteral(": ") + reason;
                // In a do-while, continue jumps to the condition, so FindNext still moves on after
                // a skipped entry.
                continue;
            }
            TWebNode node;
            node.Name = name;
            node.Path = f->Path();
            node.IsDir = f->IsDir();
            node.Parent = parent;
            node.Revision = revision.Value;
            node.Bytes = f->Bytes();
            FNodes.push_back(node);
            // The line carries R; ParseFileIndxDataTemp later turns field 2 into the second
            // reading.
            FileDataList << ListingLine(node.IsDir, name, node.Revision);
            if (node.IsDir)
                if (TOutcome inner = Browse(int(FNodes.size()) - 1, depth + 1); !inner)
                    return inner;
        } while (FClient.FindNext(f) == 0);
    } catch (const EZentrivo& e) {
        // A client error raised while a cancel is pending is reported as the cancel, not as a
        // listing error.
        if (FCancel)
            return TOutcome::Failure(WebTexts::Cancelled());
        return FromError(e, QStringLiteral("listing ") + path);
    }
    return TOutcome::Success();
}

// Case handling is probed from this system: if "a" and "A" count as the same path, targets are
// case-folded before grouping.
void TWebSync::FindClashes() {
    // Where each file lands; names folded as this system compares them.
    const Qt::CaseSensitivity cs = IsSameFilePath(QStringLiteral("a"), QStringLiteral("A"))
                                       ? Qt::CaseInsensitive
                                       : Qt::CaseSensitive;
    QHash<QString, std::vector<int>> byTarget;
    for (size_t i = 0; i < FNodes.size(); ++i) {
        if (FNodes[i].IsDir)
            continue;
        const QString target = LocalFile(int(i));
        // Entries are appended in increasing order, so each group's front is its first file in
        // walk order.
        byTarget[cs == Qt::CaseInsensitive ? target.toCaseFolded() : target].push_back(int(i));
    }
    // In walk order, so the report reads the same at every run.
    for (size_t i = 0; i < FNodes.size(); ++i) {
        if (FNodes[i].IsDir)
            continue;
        const QString target = LocalFile(int(i));
        const std::vector<int>& entries =
            byTarget[cs == Qt::CaseInsensitive ? target.toCaseFolded() : target];
        // A group is reported once, at its first member; e.g. /p/q/x.bin and /r/q/x.bin both land
        // in product/q/x.bin, and each gets a line naming the other.
        if (entries.size() < 2 || entries.front() != int(i))
            continue;
        for (const int e : entries)
            FNodes[size_t(e)].Clash = true;
        const QString local = QDir::toNativeSeparators(LocalFile(entries.front()));
        for (const int e : entries) {
            QStringList others;
            for (const int o : entries)
                if (o != e)
                    others << NodeText(o);
            FSkipped << NodeText(e) +
                            QStringLiteral(": lands on the same local file %1 as %2; neither is "
                                           "downloaded until the store is mended")
                                .arg(local, others.join(QStringLiteral(", ")));
        }
    }
}

// Bounded by both lists; record i is matched with node i, the same entry of the walk.
void TWebSync::CheckExistingLocal() {
    for (size_t i = 0; i < FileIndxDataTemp.FileRecord.size() && i < FNodes.size(); ++i) {
        tFileDataDropBox& e = FileIndxDataTemp.FileRecord[i];
        if (!e.IsFile())
            continue;
        const QString target = DestinationFolder(int(i)) + QLatin1Char('/') + FNodes[i].Name;
        // A vanished copy gets revision 0, so NeedsDownload holds for it whenever the published
        // revision is nonzero.
        if (!QFileInfo(target).isFile())
            e.LocalIndx = 0;
    }
}

TOutcome TWebSync::WriteIndxFile() {
    const QString path = IndexFilePath();
    if (path.isEmpty())
        return TOutcome::Failure(WebTexts::NoDocumentsFolder());
    // The product folder may not exist yet on a first connect.
    if (!QDir().mkpath(ProductFolderPath()))
        return TOutcome::Failure(QStringLiteral("Could not create the folder %1.")
                                     .arg(QDir::toNativeSeparators(ProductFolderPath())));
    TOutcome o = SafeWriteFile(path, IndexFileText(FileIndxDataTemp));
    if (!o)
        o.UserText = QStringLiteral("Could not write the web index file %1: %2")
                         .arg(QDir::toNativeSeparators(path), o.UserText);
    return o;
}

// Returns and stores 0 until a connect has finished; clashing files are never counted.
int TWebSync::CountFilesToDownload() {
    FDwnLoadCnt = 0;
    if (FReady)
        for (size_t i = 0; i < FileIndxDataTemp.FileRecord.size(); ++i)
            if (FileIndxDataTemp.FileRecord[i].NeedsDownload() &&
                !(i < FNodes.size() && FNodes[i].Clash))
                ++FDwnLoadCnt;
    return FDwnLoadCnt;
}

TConnectResult TWebSync::Connect(const TWebEvents& events) {
    TConnectResult r;
    if (FBusy) {
        static_cast<TOutcome&>(r) = TOutcome::Failure(WebTexts::Busy());
        return r;
    }
    // Copies the outcome into the result, sets a short label (the outcome's text when none is
    // given) and returns a copy of the result.
    auto fail = [&r](const TOutcome& o, const QString& label) {
        static_cast<TOutcome&>(r) = o;
        r.ConnLbl = ConnectFailedLabel(label.isEmpty() ? o.UserText : label);
        return r;
    };
    TBusyGuard busy(FBusy);
    FCancel = false;
    FReady = false;
    FDwnLoadCnt = 0;
    TProgressHook hook(FClient, events, FCancel);

    const QString indexPath = IndexFilePath();
    if (indexPath.isEmpty())
        return fail(TOutcome::Failure(WebTexts::NoDocumentsFolder()),
                    QStringLiteral("no documents folder"));
    FileIndxData.FileRecord.clear();
    // Read without blocking and only when it is a regular file of sane size: a pipe or a
    // device in its place must not hang or flood the connect.
    if (const TLocalFileRead file = ReadLocalFile(indexPath); file.Ok) {
        // A missing index file is not an error: the local list stays empty and every published
        // file counts as changed.
        TLocalIndex local = ParseFileIndxData(IndexFileLines(file.Value));
        FileIndxData = std::move(local.Data);
        r.UnreadableIndexLines = local.Unreadable;
    } else if (!file.Missing) {
        return fail(
            TOutcome::Failure(QStringLiteral("Could not read the web index file: ") + file.UserText,
                              file.LogDetail),
            QStringLiteral("the web index file could not be read"));
    }

    FClient.SetAppFolderAccess(true);
    // The nodes point into the find cache: forget them before it is emptied.
    FNodes.clear();
    FileIndxDataTemp.FileRecord.clear();
    FileDataList.clear();
    FSkipped.clear();
    FClient.ClearFindCache();

    // Skipped is copied before the walk result is checked, so a failed walk still reports what it
    // left out.
    const TOutcome walk = Browse(-1);
    r.Skipped = FSkipped;
    if (!walk)
        return fail(walk, FCancel ? QStringLiteral("cancelled") : QString());
    auto published = ParseFileIndxDataTemp(FileDataList);
    if (!published)
        return fail(published, {});
    FileIndxDataTemp = std::move(published.Value);
    // The order matters: revisions are carried over first, then missing copies are zeroed, then
    // clashes are marked, and only then is the index written.
    UpdateFileIndxRecordsTemp(FileIndxDataTemp, FileIndxData);
    CheckExistingLocal();
    FindClashes();
    r.Skipped = FSkipped;
    if (const TOutcome w = WriteIndxFile(); !w)
        return fail(w, QStringLiteral("the web index file could not be written"));
    // Set only after the index is written, so a failed write leaves DownloadAll refusing to run.
    FReady = true;
    CountFilesToDownload();

    try {
        // A failure here still leaves the index written and FReady set; only the label and the
        // outcome report it.
        r.ConnLbl = AccountLabel(FClient.GetUserDisplayName());
    } catch (const EZentrivo& e) {
        return fail(FromError(e, QStringLiteral("reading the account information")), {});
    }
    return r;
}

// A connection error stops the run; any other failure affects only this file. Arrived is set once
// the file is committed, even if the index write then fails.
TWebSync::TFileOutcome TWebSync::DownloadFiles(int entry) {
    const TWebNode& node = FNodes.at(size_t(entry));
    tFileDataDropBox& record = FileIndxDataTemp.FileRecord.at(size_t(entry));
    auto failed = [](const TOutcome& o, bool stop) {
        TFileOutcome f;
        static_cast<TOutcome&>(f) = o;
        f.StopRun = stop;
        return f;
    };
    const QString folder = DestinationFolder(entry);
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return failed(TOutcome::Failure(QStringLiteral("Could not create the folder %1.")
                                            .arg(QDir::toNativeSeparators(folder))),
                      false);
    const QString target = folder + QLatin1Char('/') + node.Name;
    // Only a complete file replaces the target; leaving early drops the temporary file.
    TSafeWriteDevice file(target);
    if (TOutcome o = file.Open(); !o)
        return failed(o, false);
    try {
        // By path, so nothing here depends on the find cache still holding the entry.
        FClient.DownloadFile(node.Path, &file, qint64(qMin<quint64>(node.Bytes, INT64_MAX)));
    } catch (const EHttpConnectionError& e) {
        return failed(FCancel ? TOutcome::Failure(WebTexts::Cancelled())
                              : FromError(e, QStringLiteral("downloading ") + node.Path),
                      true);
    } catch (const EZentrivo& e) {
        return failed(FromError(e, QStringLiteral("downloading ") + node.Path), false);
    }
    // A body cut short without the transport noticing must not pass for the file.
    if (quint64(file.Written()) != node.Bytes)
        return failed(TOutcome::Failure(QStringLiteral("%1 bytes arrived where the listing "
                                                       "announced %2; connect again.")
                                            .arg(file.Written())
                                            .arg(node.Bytes)),
                      false);
    if (TOutcome o = file.Commit(); !o)
        return failed(o, false);
    // The revision is recorded only after Commit has put the complete file in place, and the index
    // is rewritten at once so an interrupted run keeps each finished file.
    record.LocalIndx = record.RemoteIndx;
    TFileOutcome done;
    done.Arrived = true;
    if (TOutcome w = WriteIndxFile(); !w) {
        static_cast<TOutcome&>(done) = w;
        done.StopRun = true;
    }
    return done;
}

TDownloadRunResult TWebSync::DownloadAll(const TWebEvents& events) {
    TDownloadRunResult r;
    // Preset so that the busy and not-ready returns still carry "No Files Downloaded".
    r.Message = DownloadRunMessage(0);
    if (FBusy) {
        static_cast<TOutcome&>(r) = TOutcome::Failure(WebTexts::Busy());
        return r;
    }
    if (!FReady) {
        static_cast<TOutcome&>(r) = TOutcome::Failure(WebTexts::NotReady());
        return r;
    }
    TBusyGuard busy(FBusy);
    FCancel = false;
    TProgressHook hook(FClient, events, FCancel);

    // The list is fixed before the loop, so count matches the numbers passed to FileStarted.
    std::vector<int> todo;
    for (size_t i = 0; i < FileIndxDataTemp.FileRecord.size(); ++i)
        if (FileIndxDataTemp.FileRecord[i].NeedsDownload() && !FNodes.at(i).Clash)
            todo.push_back(int(i));
    const int count = int(todo.size());
    for (int k = 0; k < count; ++k) {
        const int entry = todo[size_t(k)];
        // A cancel seen between files moves this file and all later ones to NotFetched.
        if (FCancel) {
            for (int rest = k; rest < count; ++rest)
                r.NotFetched << NodeText(todo[size_t(rest)]);
            break;
        }
        if (events.FileStarted)
            events.FileStarted(entry, k + 1, count);
        const TFileOutcome o = DownloadFiles(entry);
        if (o.Arrived)
            ++r.Downloaded;
        // A transfer that was stopped by a cancel counts as not fetched. Any other failure,
        // including an index write failing after the file arrived, is listed under Failed with its
        // log detail.
        if (!o && FCancel && o.StopRun) {
            r.NotFetched << NodeText(entry);
        } else if (!o) {
            r.Failed << NodeText(entry) + QStringLiteral(": ") + o.UserText;
            r.LogDetail += NodeText(entry) + QStringLiteral(": ") + o.LogDetail + QLatin1Char('\n');
        }
        if (o.StopRun) {
            for (int rest = k + 1; rest < count; ++rest)
                r.NotFetched << NodeText(todo[size_t(rest)]);
            break;
        }
    }
    r.Cancelled = FCancel;
    r.Skipped = FSkipped;
    r.Message = DownloadRunMessage(r.Downloaded);
    // Recounted so that the button caption shows what is still left to download.
    CountFilesToDownload();

    QStringList problems;
    if (r.Cancelled)
        problems << WebTexts::Cancelled();
    if (!r.Failed.isEmpty())
        problems << QStringLiteral("These files could not be downloaded:") << r.Failed;
    if (!r.NotFetched.isEmpty())
        problems << QStringLiteral("These files were not fetched:") << r.NotFetched;
    if (!r.Skipped.isEmpty())
        problems << QStringLiteral("These published entries were left out:") << r.Skipped;
    // Any problem, even entries skipped by the connect alone, marks the whole run as failed, with
    // every list in one text.
    if (!problems.isEmpty()) {
        r.Ok = false;
        r.UserText = problems.join(QLatin1Char('\n'));
    }
    return r;
}
