#include "app/program.h"

#include "app/DownloadListV.h"
#include "app/about_box.h"
#include "app/error_hook.h"
#include "app/main_window.h"
#include "app/pages/web_page.h"
#include "core/error_log.h"
#include "core/settings.h"
#include "platform/single_instance.h"
#include "platform/user_dialogs.h"
#include "update/update_install.h"
#include "update/update_log.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <cstdio>

QWidget* ProgramDialogParent(TMainFrm& main, TOKRightDlg& webList, TAboutBox& about) {
    if (webList.isVisible())
        return &webList;
    // Another window of the program in use (the History window, say) keeps its boxes.
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible())
        return active;
    if (!main.isVisible() && about.isVisible())
        return &about;
    return &main;
}

namespace {
// The windows live on ProgramEntry's stack: the dialogs stop naming them before they go.
struct TDialogParentScope {
    TUserDialogs& Dialogs;
    TDialogParentScope(TUserDialogs& dialogs, std::function<QWidget*()> source) : Dialogs(dialogs) {
        Dialogs.SetParentSource(std::move(source));
    }
    ~TDialogParentScope() { Dialogs.SetParentSource({}); }
    TDialogParentScope(const TDialogParentScope&) = delete;
    TDialogParentScope& operator=(const TDialogParentScope&) = delete;
};

// Without a screen (the offscreen platform: a headless check of an installed copy) nobody can
// see the window, so the program says on its error stream that the main window is up, once the
// loop runs. On a desktop it says nothing.
void ReportShownWithoutScreen(TMainFrm& main) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return;
    QTimer::singleShot(0, &main, [&main] {
        if (!main.isVisible())
            return;
        std::fprintf(stderr, "Zentrivo: main window shown (%dx%d)\n", main.width(), main.height());
        std::fflush(stderr);
    });
}

// What the main window is given: the program's services and its settings store.
TMainFrmServices ServicesFor(const TProgramEnv& env, tInfo& Info) {
    TMainFrmServices services;
    services.Deploy = env.Deploy;
    services.System = env.System;
    services.Info = &Info;
    services.Dialogs = env.Dialogs;
    services.Drives = env.Drives;
    services.Monitor = env.Monitor;
    if (!env.ErrorLogPath.isEmpty())
        services.ErrorLogPath = env.ErrorLogPath;
    return services;
}

// The update component logs as the setting says. Only the copy holding the lock may touch the
// program folder: an install that was cut off is undone, old copies an update set aside are
// removed.
void SetUpUpdate(TMainFrm& MainFrm, tInfo& Info, const QString& logFileName,
                 const QString& programDir) {
    MainFrm.Guard([&] {
        const QVariant log = Info.ReturnVariable(ivLOGWEBUPDATE);
        MainFrm.WebUpdate1.SetLogging(log.isValid() && log.toBool());
        MainFrm.WebUpdate1.SetLogFileName(logFileName);
    });
    TUpdateLog log;
    log.SetEnabled(MainFrm.WebUpdate1.Logging());
    log.SetFileName(MainFrm.WebUpdate1.LogFileName());
    RemoveUpdateLeftovers(programDir, log);
}
} // namespace

int ProgramEntry(TProgramEnv& env) {
    // Taken before an update can replace the executable (Linux then reports the old file
    // as deleted).
    const QString self = QCoreApplication::applicationFilePath();
    const QString programDir =
        env.ProgramDir.isEmpty() ? QCoreApplication::applicationDirPath() : env.ProgramDir;

    // 1. One copy at a time.
    TNamedMutex mutex(QStringLiteral("Zentrivo"), env.MutexFolder);
    if (!mutex.Acquire()) {
        env.Dialogs->Message(QStringLiteral("Program already running"), TMsgIcon::Warning,
                             TMsgButtons::Ok, QStringLiteral("Zentrivo"));
        return 0;
    }

    // 2. The settings store.
    tInfo Info(*env.Registry, InfoNoticeBox(*env.Dialogs));
    Info.RegPath = env.Deploy.RegistryKey;
    Info.ErrorLogPath = env.ErrorLogPath; // empty: the default log

    // 3. The windows, in this order.
    TMainFrm MainFrm(ServicesFor(env, Info));
    TOKRightDlg OKRightDlg(&MainFrm);
    MainFrm.WebPanel().AttachWindow(&OKRightDlg);
    TAboutBox AboutBox(Info, MainFrm.WebUpdate1, &MainFrm); // in front of the window
    MainFrm.AboutBox = &AboutBox;
    AboutBox.Guard = [&MainFrm](const std::function<void()>& body) { MainFrm.Guard(body); };
    MainFrm.WebUpdate1.ProgramDir = programDir;
    const TDialogParentScope parents(*env.Dialogs, [&]() -> QWidget* {
        return ProgramDialogParent(MainFrm, OKRightDlg, AboutBox);
    });

    // 4. The update component logs as the setting says.
    SetUpUpdate(MainFrm, Info, env.Deploy.UpdateLogFileName, programDir);

    // 5. The splash, before the main window shows.
    if (env.ShowAboutBox)
        AboutBox.exec();

    // 6. The loop (not when the user already chose to restart into an update).
    int code = 0;
    if (!MainFrm.RestartRequested) {
        if (env.RunLoop) {
            code = env.RunLoop(MainFrm, OKRightDlg, AboutBox);
        } else {
            MainFrm.show();
            ReportShownWithoutScreen(MainFrm);
            code = QApplication::exec();
        }
    }

    // 7. The lock goes first, so the new copy is not refused as a second one.
    mutex.Release();
    if (MainFrm.RestartRequested) {
        const bool started =
            env.StartProgram ? env.StartProgram(self) : QProcess::startDetached(self, {});
        if (!started)
            env.Dialogs->Message(
                QStringLiteral("Zentrivo could not be started again. Please start it by hand."),
                TMsgIcon::Warning);
    }
    return code;
}
