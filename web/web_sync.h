#pragma once

// The web update without a window: connect to the file store, walk the published tree,
// compare it with the local index file, and download what is new or changed into the
// product folder. Progress and results come back as callbacks and values; the caller
// shows them.

#include "platform/outcome.h"
#include "web/web_index.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TDropbox;

// Where the index and the downloads live (the store's keys come with the client).
struct TWebSyncSettings {
    QString DocumentsFolder;  // empty: the system could not tell it
    QString ProductFolder;    // "\Zentrivo\" (either separator)
    QString WebIndexFileName; // "_FileStructure1.idx"
    // Bounds of one walk: published entries and bytes of listing answers held at once.
    qint64 MaxEntries = 200000;
    qint64 MaxListingBytes = qint64(256) * 1024 * 1024;
};

// One published folder or file as the walk found it; the same index as in Published().
struct TWebNode {
    QString Name;
    QString Path; // as the store writes it
    bool IsDir = false;
    int Parent = -1;      // index of the folder it lies in; -1: directly in the published root
    quint64 Revision = 0; // R, the first reading of the revision
    quint64 Bytes = 0;
    // Another published file would land on the same local file: neither is downloaded.
    bool Clash = false;
};

// Callbacks during a connect or a download run; each may be empty.
struct TWebEvents {
    // Every transfer event of the client (listings and the account too).
    std::function<void(qint64 position, qint64 total)> Progress;
    // Before each download: the entry (index into Nodes()), its number in this run from 1,
    // and how many the run fetches.
    std::function<void(int entry, int number, int count)> FileStarted;
};

struct TConnectResult : TOutcome {
    // What the connection label shows now: the account label, or a short reason.
    QString ConnLbl;
    // Published entries that were left out, each "path: reason" (escaped); files that
    // would land on the same local file are named here too.
    QStringList Skipped;
    // Lines of the old index file that could not be read (their files count as changed).
    QStringList UnreadableIndexLines;
};

struct TDownloadRunResult : TOutcome {
    int Downloaded = 0;
    // "No Files Downloaded" / "n Files Downloaded".
    QString Message;
    // Files that were tried and failed, each "path: reason" (escaped).
    QStringList Failed;
    // Files the run did not get to after the connection failed or the user cancelled.
    QStringList NotFetched;
    // Entries the last connect left out for their names (escaped).
    QStringList Skipped;
    bool Cancelled = false;
};

class TWebSync {
public:
    // The client must outlive this object. Its download progress handler is wrapped (not
    // replaced) while a connect or a run is going.
    TWebSync(TDropbox& client, TWebSyncSettings settings);

    // documents + product folder + index file name; empty without a documents folder.
    QString IndexFilePath() const;
    // documents + product folder, with '/' separators and no trailing one.
    QString ProductFolderPath() const;

    // The connect flow: read the index file, walk the published tree, carry the local
    // revisions over, forget copies that are gone, rewrite the index file, count, and read
    // the account's name. The caller shows "Please wait..." before and ConnLbl after.
    TConnectResult Connect(const TWebEvents& events = {});

    // Downloads every new or changed file into its folder, recording each in the index
    // file as soon as it has arrived. Stops at a lost connection or a cancel; a file that
    // fails otherwise is named and the run goes on.
    TDownloadRunResult DownloadAll(const TWebEvents& events = {});

    // Asks the running connect or download to stop; what finished stays.
    void Cancel() { FCancel = true; }
    bool Busy() const { return FBusy; }
    // True after a connect whose walk and index file succeeded.
    bool Ready() const { return FReady; }

    // The walk of the last connect (also what a failed walk got to), in walk order.
    const std::vector<TWebNode>& Nodes() const { return FNodes; }
    // The published list (same order as Nodes() after a finished connect).
    const tFileIndxData& Published() const { return FileIndxDataTemp; }
    const tFileIndxData& Local() const { return FileIndxData; }
    // The listing lines of the last walk ("Dir:docs:26").
    const QStringList& ListingLines() const { return FileDataList; }
    int DwnLoadCnt() const { return FDwnLoadCnt; }
    // Caption and enabled state of both "Download All..." buttons.
    QString DownloadButtonCaption() const { return DownloadCaption(FDwnLoadCnt); }
    bool DownloadButtonEnabled() const { return FDwnLoadCnt > 0 && !FBusy; }

    // The folder a published entry's file goes into: the product folder for an entry in the
    // published root, otherwise product folder + the name of the folder it lies in.
    QString DestinationFolder(int entry) const;

    // The steps of the connect flow, for tests and the tool.
    TOutcome Browse(int parent, int depth = 0);
    void CheckExistingLocal();
    // Marks the files that would land on the same local file and names each clash.
    void FindClashes();
    TOutcome WriteIndxFile();
    int CountFilesToDownload();

private:
    struct TFileOutcome : TOutcome {
        bool StopRun = false; // the connection is gone or the user cancelled
        bool Arrived = false; // the file is in place (even if the index was not written)
    };
    TFileOutcome DownloadFiles(int entry);
    QString NodeText(int entry) const;
    QString LocalFile(int entry) const;

    TDropbox& FClient;
    TWebSyncSettings FSettings;
    tFileIndxData FileIndxData;
    tFileIndxData FileIndxDataTemp;
    QStringList FileDataList;
    std::vector<TWebNode> FNodes;
    QStringList FSkipped;
    int FDwnLoadCnt = 0;
    bool FCancel = false;
    bool FBusy = false;
    bool FReady = false;
};
