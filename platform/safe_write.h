#pragma once

#include "platform/outcome.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>

// The one way this program writes a file. The content goes into a temporary file in the
// target's folder; every write and the flush are checked (never trust QSaveFile::commit()
// alone: on Qt 6.4 it reports success after a failed buffered write on a full disk), the
// file is synced, optionally read back and compared, and only then renamed over the target;
// the folder is synced after the rename. The target must be a regular file or absent: a
// symlink, device, pipe or folder under the target name is refused. On any failure the old
// target is kept byte for byte, no temporary file stays behind, and the outcome carries the
// system's reason (UserText: the reason alone, e.g. "No space left on device"; LogDetail:
// the path, the step and the reason).

struct TSafeWriteOptions {
    // Read the temporary file back and compare it before the rename (stick files).
    bool ReadBack = false;
    // When set, the target must lie below this folder and no component of the path from
    // there on may be a symlink (a stick: nothing is followed out of it).
    QString ConfineTo;
    // Told the bytes read back so far; false stops the read-back, and the commit fails
    // with the old target kept (a cancelled stick write).
    std::function<bool(qint64 readBack)> ReadBackProgress = nullptr;
    // Each megabyte must have reached the device before the next is taken: the writer's
    // pace is the device's, so progress shown is real and a cancel is not stuck behind a
    // long final sync (slow sticks).
    bool PaceToDevice = false;
};

TOutcome SafeWriteFile(const QString& target, const QByteArray& content,
                       const TSafeWriteOptions& options = {});

// For content that arrives in pieces (downloads): Open, Write as often as needed, then
// Commit or Cancel. Destroying an uncommitted writer cancels it.
class TSafeFileWriter {
public:
    explicit TSafeFileWriter(QString target, TSafeWriteOptions options = {});
    ~TSafeFileWriter();
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    TOutcome Open();
    // False once any write failed; the first failure is what Commit reports.
    bool Write(const char* data, qint64 size);
    TOutcome Commit();
    void Cancel();
    qint64 Written() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// A TSafeFileWriter as a write-only sequential QIODevice, for code that streams into one
// (an HTTP download). A failed write fails the device with the system's reason as its
// errorString(); Commit() then reports that failure.
class TSafeWriteDevice : public QIODevice {
public:
    explicit TSafeWriteDevice(QString target, TSafeWriteOptions options = {})
        : FWriter(std::move(target), std::move(options)) {}
    // Opens the temporary file and the device.
    TOutcome Open();
    TOutcome Commit();
    // Bytes written so far.
    qint64 Written() const { return FWriter.Written(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    TSafeFileWriter FWriter;
    TOutcome FFailure;
};
// Moves a file to a new name on the same volume in one step (never a copy): the update's
// aside copies and its staged files. `to` must not exist. Both folders are synced after
// the move so it survives a power cut. Failures carry the system's reason.
TOutcome RenameDurably(const QString& from, const QString& to);
