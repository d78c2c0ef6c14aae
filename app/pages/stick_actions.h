#pragma once

#include "usb/stick_writer.h"

#include <QString>
#include <optional>
#include <variant>

class TJobRunner;
class TUsbStickList;
class TUserDialogs;

// What "Write To USB Stick" and "Create wipe file" do, without the widgets: the stick the
// list holds, one call of the writer, the report shown in a box and, for a failure with a
// reason, written to the error log (when `errorLogPath` is set).
TStickWriteReport WriteApplicationToStick(TUsbStickList& sticks, TStickWriter& writer,
                                          TUserDialogs& dialogs, TStickWriteRequest request,
                                          const QString& errorLogPath = {});
TStickWriteReport WriteWipeFileToStick(TUsbStickList& sticks, TStickWriter& writer,
                                       TUserDialogs& dialogs, TStickWriteRequest request,
                                       const QString& errorLogPath = {});

// The same in three steps, for a write that runs on a worker: the checks and the wipe's
// question on the window's thread (a refusal shown, or the job to run), the write itself
// anywhere, and its end (the box, the log, a pulled stick forgotten) on the window's
// thread again.
struct TStickJob {
    bool Wipe = false;
    TStickWriteRequest Request;
    QString StickLabel; // the chosen stick's, when the write began
};
using TStickJobStart = std::variant<TStickJob, TStickWriteReport>;
TStickJobStart BeginApplicationWrite(TUsbStickList& sticks, TUserDialogs& dialogs,
                                     TStickWriteRequest request, const QString& errorLogPath = {});
TStickJobStart BeginWipeFileWrite(TUsbStickList& sticks, TUserDialogs& dialogs,
                                  TStickWriteRequest request, const QString& errorLogPath = {});
TStickWriteReport RunStickJob(TStickWriter& writer, const TStickJob& job,
                              const TStickWriteProgress& progress = {});
TStickWriteReport EndStickJob(TUsbStickList& sticks, TUserDialogs& dialogs, const TStickJob& job,
                              TStickWriteReport report, const QString& errorLogPath = {});

// The box of a report: a confirmation for a written file, information where nothing was
// wrong but nothing could be done, an error otherwise.
void ShowStickReport(TUserDialogs& dialogs, const TStickWriteReport& report);

// A click in row `row` of a family frame's stick grid (first data row 2): the tool bar
// caption and the new SourceFile; nothing for a row outside the application table.
struct TStickGridPick {
    QString Caption;
    QString SourceFile;
};
std::optional<TStickGridPick> StickGridClick(tSystem family, int pcbVersion, int row,
                                             const QString& stickRoot);
// The tool bar caption after a container was dropped on the V8800 stick grid.
QString DroppedContainerCaption(const QString& fileName);

// A writer for the window: sticks located through the list, media checked with the watcher
// (on the thread of `jobs`, when given, whichever thread the writer runs on).
TStickWriter MakeWindowStickWriter(TUsbStickList& sticks, tDFUFile& converter, TRandom16& random,
                                   TJobRunner* jobs = nullptr);
