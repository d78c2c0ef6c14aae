#pragma once

// The local web index: which revision of every published folder and file this PC holds.
// The index file ("Dir:name:remote:local" lines, CR LF, decimal numbers, in the order of
// the tree walk) is read by older installations too, so its format must not change.

#include "platform/outcome.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// One published folder or file and the revision numbers that go with it.
struct tFileDataDropBox {
    QString DirFile; // "Dir" or "File"
    QString FileName;
    quint64 LocalIndx = 0;  // revision of the copy on this PC, 0: none
    quint64 RemoteIndx = 0; // revision of the published copy

    bool IsFile() const { return DirFile == QLatin1String("File"); }
    // A file that is published with a revision and differs from the copy on this PC.
    bool NeedsDownload() const { return IsFile() && RemoteIndx != 0 && LocalIndx != RemoteIndx; }
    bool operator==(const tFileDataDropBox&) const = default;
};

struct tFileIndxData {
    std::vector<tFileDataDropBox> FileRecord;
};

// Every text the web update shows, in one place so the window and the tool say the same.
namespace WebTexts {
inline QString ConnectCaption() {
    return QStringLiteral("Web Update Files");
}
inline QString RefreshCaption() {
    return QStringLiteral("Refresh");
}
inline QString NotConnected() {
    return QStringLiteral("Not connected");
}
inline QString PleaseWait() {
    return QStringLiteral("Please wait...");
}
inline QString WindowCaption() {
    return QStringLiteral("Web File List");
}
inline QString TreeRoot() {
    return QStringLiteral("App folder");
}
inline QString CloseCaption() {
    return QStringLiteral("Close");
}
inline QString CancelCaption() {
    return QStringLiteral("Cancel");
}
inline QString DownloadAllCaption() {
    return QStringLiteral("Download All...");
}
inline QString NoDocumentsFolder() {
    return QStringLiteral("Could not find My Documents folder location.");
}
inline QString Busy() {
    return QStringLiteral("A web transfer is already running.");
}
inline QString Cancelled() {
    return QStringLiteral("Cancelled.");
}
inline QString NotReady() {
    return QStringLiteral("The published files are not known: click \"Web Update Files\" first.");
}
} // namespace WebTexts

// The tree images: folders (and the root) 1, files 0.
constexpr int kFolderImage = 1;
constexpr int kFileImage = 0;

// "No Files to Download", "1 File to Download", "n Files to Download".
QString DownloadCaption(int count);
// "No Files Downloaded", otherwise "n Files Downloaded" (also for one file).
QString DownloadRunMessage(int count);
// The connection label once the account is known.
QString AccountLabel(const QString& displayName);
// The status while a run fetches one file: "Downloading 2 of 3: app.bin".
QString DownloadStatusText(int number, int count, const QString& name);
// The connection label after a failed connect, with a short reason.
QString ConnectFailedLabel(const QString& reason);

// A text from the server made safe for a terminal or a message box: control characters
// and direction overrides are shown as \xNN / \uNNNN.
QString EscapeServerText(const QString& text);

// Why a published name cannot be used as a file or folder name on this PC (empty, ".",
// "..", a separator, ":" or a control character; on Windows also what Windows would read
// as a device or another name, see WindowsNameProblem); empty when it can.
QString UnsafeNameReason(const QString& name);

// The four fields of an index line: every ":" starts the next field, missing fields are
// empty. Text after a fourth ":" stays in the fourth field.
QStringList SplitIndexLine(const QString& line);

// First reading of a revision: the "rev" text as a hexadecimal number R (the listing line
// shows R in decimal). An empty text is 0 (no revision known). Fails on a text that is
// not hexadecimal or does not fit in 64 bits.
TResult<quint64> ListingRevision(const QString& revisionText);
// Second reading: the decimal text of R read as a hexadecimal number, which is what the
// index holds ("1a" -> R 26 -> 0x26 = 38). Fails when that does not fit in 64 bits.
TResult<quint64> IndexRevision(quint64 listingRevision);
// Field readers of the index format (digits only, 64 bits at most).
TResult<quint64> ReadDecimalField(const QString& field);
TResult<quint64> ReadHexField(const QString& field);

// "Dir:" or "File:", the name, ":" and R in decimal.
QString ListingLine(bool isDir, const QString& name, quint64 listingRevision);

// The local list from the lines of the index file. A line whose numbers cannot be read is
// left out (its files then count as changed) and named in `Unreadable`; empty lines are
// ignored.
struct TLocalIndex {
    tFileIndxData Data;
    QStringList Unreadable;
};
TLocalIndex ParseFileIndxData(const QStringList& lines);

// The published list from the listing lines (RemoteIndx: field 2 read as hexadecimal,
// LocalIndx 0).
TResult<tFileIndxData> ParseFileIndxDataTemp(const QStringList& listingLines);

// Carries the local revision numbers into the published list. The k-th entry of one kind
// and name in the published list takes the number of the k-th entry of that kind and name
// in the local list, so files of one name in several folders keep their own numbers.
void UpdateFileIndxRecordsTemp(tFileIndxData& published, const tFileIndxData& local);

// Files that are new or changed.
int CountFilesToDownload(const tFileIndxData& published);

// The index file's bytes: one CR LF line per entry, in order, in the system's 8-bit code
// page.
QByteArray IndexFileText(const tFileIndxData& published);
// The lines of an index file's bytes (CR LF or LF).
QStringList IndexFileLines(const QByteArray& content);
