#pragma once

#include "core/deploy_constants.h"

#include <QString>
#include <functional>

class THive;
class TDriveProvider;
class TDeviceMonitor;
class TSystemServices;
class TUserDialogs;
class TMainFrm;
class TOKRightDlg;
class TAboutBox;
class QWidget;

// What the program entry runs with; main() hands the real services.
struct TProgramEnv {
    TDeployment Deploy = TDeployment::Compiled();
    TSystemServices* System = nullptr;
    THive* Registry = nullptr;
    TUserDialogs* Dialogs = nullptr;
    TDriveProvider* Drives = nullptr; // empty: the platform's own
    TDeviceMonitor* Monitor = nullptr;
    QString MutexFolder;      // empty: the user's runtime folder
    QString ErrorLogPath;     // empty: the default log
    bool ShowAboutBox = true; // modal splash before the loop
    QString ProgramDir; // the program's files (the update's target); empty: the executable's folder
    // Starts the installed new version after this copy let go of the lock; empty: the
    // executable this copy was started from.
    std::function<bool(const QString& program)> StartProgram;
    // Runs the event loop with the created windows; the default shows the main window
    // and runs the application's loop.
    std::function<int(TMainFrm&, TOKRightDlg&, TAboutBox&)> RunLoop;
};

// The window a message box goes in front of: the Web File List window while it is open
// (it stays on top of the rest), else the program's active window, the splash while it is
// the only window shown, else the main window.
QWidget* ProgramDialogParent(TMainFrm& main, TOKRightDlg& webList, TAboutBox& about);

// Start-up in its order: the named mutex, the settings key, the three windows, the
// update logging and the leftovers of an earlier update, the about box, the loop; after
// it, a restart into an installed update when the user asked for one. Returns the exit code; 0 when
// another copy is running (after the warning).
int ProgramEntry(TProgramEnv& env);
