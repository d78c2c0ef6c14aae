#pragma once

#include "platform/outcome.h"
#include "usb/stick_files.h"
#include "usb/write_history.h"

#include <QString>
#include <functional>
#include <optional>

class tDFUFile;

// What a stick write ended with; the window picks the box, the tool the exit code.
enum class TWriteOutcome {
    NoStickDetected, // also: no stick could be located when none was chosen
    NoStickSelected,
    NoApplication,     // no application file chosen, or it is not there
    ForeignFile,       // the chosen file is another family's
    SourceOnStick,     // the chosen file lies on the stick written to (the target itself, say)
    ContainerRejected, // V8800 container missing, unreadable, refused by its check
    CopyError,         // nothing usable was written; an older target is intact
    Copied,
    WipeRefused, // V8800
    WipeError,
    WipeCreated,
    WipeDeclined, // the user answered No: nothing written, nothing to show
    Cancelled,    // stopped by the user while writing: the stick was left as it was
};

// One write onto a stick, as the window or the tool asks for it.
struct TStickWriteRequest {
    tSystem Family = stK310;
    int PcbVersion = -1;      // ordinal of the family's PCB version; ignored for families without
    QString SourceFile;       // the application on the PC; for the V8800 the firmware container
    quint32 SerialNumber = 0; // V8800 only
    QString StickRoot;        // empty or "-": the writer asks its stick locator
};

struct TStickWriteReport : TOutcome {
    TWriteOutcome Kind = TWriteOutcome::Copied;
    QString WrittenPath; // the file on the stick after a success
    // What the write history records: the stick written to (or tried) and the bytes that
    // were to go there (size -1 when none were made).
    QString StickRoot;
    QString TargetPath;
    qint64 ContentSize = -1;
    QByteArray ContentSha256;

    static TStickWriteReport Make(TWriteOutcome kind, QString userText, QString logDetail = {});
};

// True for the outcomes that end with a file on the stick.
bool WroteFile(TWriteOutcome kind);

// The family whose target a page writes: a board page its own, every other page (the
// e-mail page, a tool page) the K310's.
tSystem FamilyWrittenFrom(std::optional<tSystem> boardPage);

// Writes applications, V8800 images and wipe files onto a stick. Shows nothing: every
// result, good or bad, comes back as one report.
class TStickWriter {
public:
    // A stick root when the request names none ("-" when there is none).
    using TLocateStick = std::function<QString()>;
    // False when the stick at a root is gone (a pulled stick can leave its folder behind).
    using TMediaCheck = std::function<bool(const QString& root)>;

    TStickWriter(tDFUFile& converter, TRandom16& random, TLocateStick locate = {},
                 TMediaCheck hasMedia = {});

    // Both append one record to the write history, when one is set, before they return,
    // whatever the outcome; a record that cannot be kept is added to the report's text.
    // `progress` (see WriteFileToStick) is told how far the write on the stick is; its
    // false cancels it, and the report then says Cancelled.
    TStickWriteReport WriteApplication(const TStickWriteRequest& request,
                                       const TStickWriteProgress& progress = {});
    TStickWriteReport WriteWipeFile(const TStickWriteRequest& request,
                                    const TStickWriteProgress& progress = {});

    // Called on the writing thread after each piece went to the stick or was read back,
    // with the bytes done: a slow stick is stood in for with it.
    void SetPieceHook(std::function<void(qint64 done)> hook) { FPieceHook = std::move(hook); }

    // Where every write and wipe is recorded; none: nothing is recorded.
    void RecordTo(std::optional<TWriteHistory> history) { FHistory = std::move(history); }
    const std::optional<TWriteHistory>& History() const { return FHistory; }

private:
    TStickWriteReport CopyApplication(const TStickWriteRequest& request,
                                      const TStickWriteProgress& progress);
    TStickWriteReport CreateWipeFile(const TStickWriteRequest& request,
                                     const TStickWriteProgress& progress);
    TStickWriteReport Recorded(const QString& action, const TStickWriteRequest& request,
                               TStickWriteReport report) const;
    // The root to write to, the family folder made; a failure report when there is none.
    std::optional<TStickWriteReport> PrepareStick(const TStickWriteRequest& request,
                                                  const TUsbTarget& target, TWriteOutcome failure,
                                                  const QString& failureText, QString& root);
    TStickWriteReport WriteTarget(const TStickWriteRequest& request, const TUsbTarget& target,
                                  const QByteArray& content, TWriteOutcome failure,
                                  const QString& failureText, TWriteOutcome success,
                                  const QString& successText, const TStickWriteProgress& progress);
    tDFUFile& FConverter;
    TRandom16& FRandom;
    TLocateStick FLocate;
    TMediaCheck FHasMedia;
    std::optional<TWriteHistory> FHistory;
    std::function<void(qint64)> FPieceHook;
};
