#pragma once

#include "platform/outcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The record of every write and wipe onto a stick, kept by this PC: what was written, from
// where, onto which stick, and how it ended. One JSON object per line (JSON Lines), appended
// and synced before the writer returns; an auditor reads it with any text tool.

struct TWriteRecord {
    QDateTime Time;           // UTC
    int UtcOffsetSeconds = 0; // the PC's local offset at that time
    QString ComputerName;
    QString UserName;
    QString Action;      // "write" or "wipe"
    QString Family;      // "K310"
    QString PcbVersion;  // "V4"; empty for families without versions
    QString Description; // the catalogue's text for the source file; empty when none
    QString SourcePath;
    qint64 SourceSize = -1; // -1: no source, or it could not be read
    QString SourceSha256;   // lower-case hex
    QString StickRoot;
    QString StickLabel;
    QString VolumeId; // file system UUID / volume serial, when the system gives one
    QString TargetPath;
    qint64 TargetSize = -1; // what was (or was to be) written; -1 when nothing was made
    QString TargetSha256;   // of those bytes: how a file on a stick is recognised later
    std::optional<quint32> SerialNumber; // V8800
    QString Outcome;                     // "written", "refused", "failed" or "cancelled"
    QString Reason;                      // the user's text and the detail; empty when written

    QJsonObject ToJson() const;
    // Nothing when the object lacks a field every record has (a damaged line).
    static std::optional<TWriteRecord> FromJson(const QJsonObject& o);
    bool Written() const { return Outcome == QLatin1String("written"); }
};

// What a history file holds; records oldest first.
struct TWriteHistoryContents {
    QList<TWriteRecord> Records;
    int Damaged = 0; // lines that are no record (a torn write, an edit by hand); skipped
};

class TWriteHistory {
public:
    // Past this size the file is renamed to PreviousPath() (replacing the one before) and a
    // new one started.
    static constexpr qint64 kDefaultRotateBytes = 4 * 1024 * 1024;

    explicit TWriteHistory(QString path, qint64 rotateBytes = kDefaultRotateBytes);
    const QString& Path() const { return FPath; }
    QString PreviousPath() const;

    // Appends the record and syncs it to the disk; a failure carries the reason.
    TOutcome Append(const TWriteRecord& record) const;
    // The previous file's records, then the current file's.
    TWriteHistoryContents Read() const;

private:
    TOutcome RotateIfFull() const;
    QString FPath;
    qint64 FRotateBytes;
};

// "Write History.jsonl" in the user's data folder (the same for the program and the tool).
QString DefaultWriteHistoryPath();

// Records of one family and/or one stick (empty: any), newest first. A stick matches by
// its root or by its volume identifier.
struct TWriteHistoryFilter {
    QString Family;
    QString StickRoot;
};
QList<TWriteRecord> FilterHistory(const QList<TWriteRecord>& records,
                                  const TWriteHistoryFilter& filter);

// The records as CSV (RFC 4180: a header line, CR LF line ends, every field quoted).
QByteArray HistoryCsv(const QList<TWriteRecord>& records);
QStringList HistoryCsvHeader();

// "+01:00" for 3600 seconds.
QString UtcOffsetText(int seconds);

// A stick root as records compare it: separators, trailing slash and (on Windows) case
// made alike.
QString NormalRoot(const QString& root);
