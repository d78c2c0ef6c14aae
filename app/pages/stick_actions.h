#pragma once

#include "usb/stick_writer.h"

#include <QString>
#include <optional>

class TUsbStickList;
class UserDialogs;

// What "Write To USB Stick" and "Create wipe file" do, without the widgets: the stick the
// list holds, one call of the writer, the report shown in a box and, for a failure with a
// reason, written to the error log (when `errorLogPath` is set).
TStickWriteReport WriteApplicationToStick(TUsbStickList& sticks, TStickWriter& writer,
                                          UserDialogs& dialogs, TStickWriteRequest request,
                                          const QString& errorLogPath = {});
TStickWriteReport WriteWipeFileToStick(TUsbStickList& sticks, TStickWriter& writer,
                                       UserDialogs& dialogs, TStickWriteRequest request,
                                       const QString& errorLogPath = {});

// The box of a report: a confirmation for a written file, information where nothing was
// wrong but nothing could be done, an error otherwise.
void ShowStickReport(UserDialogs& dialogs, const TStickWriteReport& report);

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

// A writer for the window: sticks located through the list, media checked with the watcher.
TStickWriter MakeWindowStickWriter(TUsbStickList& sticks, tDFUFile& converter, TRandom16& random);
