#pragma once

#include "app/error_hook.h"
#include "app/main_window.h"
#include "app/pages/board_pages.h"
#include "app/pages/dev_tools_page.h"
#include "app/pages/stick_panel.h"
#include "app/program.h"
#include "core/settings.h"
#include "platform/hive.h"
#include "support/fake_system.h"
#include "support/scripted_dialogs.h"
#include "support/test_deployment.h"
#include "support/usb_fakes.h"
#include "usb/usb_stick_list.h"

#include "core/job_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

// What a user's click on a stick's radio button does.
inline void ChooseStick(TMainFrm& w, int index) {
    auto* b = w.StickPanel().USBStickRG->findChild<QRadioButton*>(
        QStringLiteral("USBStickRGItem%1").arg(index));
    ASSERT_NE(b, nullptr) << index;
    b->click();
}

// The first line of each box shown (a success names what went where on its second line).
inline QStringList FirstLines(const ScriptedDialogs& dialogs) {
    QStringList lines;
    for (const QString& t : dialogs.Texts())
        lines << t.section(QLatin1Char('\n'), 0, 0);
    return lines;
}

inline void ShowPage(TMainFrm& w, QWidget* page) {
    w.AdvPager->setCurrentWidget(page);
}

// Lets the window's event loop run, one batch of events at a time, until no long work of
// its pages runs any more (the end of a job has been shown then); false after `ms`.
inline bool WaitForJobs(TMainFrm& w, int ms = 120000) {
    QElapsedTimer t;
    t.start();
    QTimer wake; // the loop wakes up now and then even when nothing else comes
    wake.start(20);
    while (w.JobsRunning()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// How long the window's thread may go without a timer tick while long work runs: 100 ms.
// On Linux the time the thread stood ready on the run queue (other processes had the cores:
// a busy test machine) is taken out of each gap, so the figure is what the program itself
// caused: work or a blocking wait on the window's thread. Where the system does not tell
// that time (Windows, Wine) the scheduler alone was seen to add up to 410 ms on a loaded
// two-core machine, so there the bound is looser (work on the window's thread stalls it for
// the whole wait, seconds). Each test records the gap it measured as the test property
// LongestTickGapMs.
#ifdef __linux__
constexpr qint64 kWindowStallLimitMs = 100;
#else
constexpr qint64 kWindowStallLimitMs = 750;
#endif

// The longest wait between two ticks of a 10 ms timer on the window's thread, from its
// first tick on: how long the window could not have repainted or answered a click.
class TTickGaps : public QObject {
public:
    TTickGaps() {
        FClock.start();
        FLastQueued = QueuedMs();
        connect(&FTimer, &QTimer::timeout, this, [this] {
            const qint64 now = FClock.elapsed();
            const qint64 queued = QueuedMs();
            if (Ticks > 0)
                Longest = qMax(Longest, now - FLast - (queued - FLastQueued));
            FLast = now;
            FLastQueued = queued;
            ++Ticks;
        });
        FTimer.start(10);
    }
    qint64 Longest = 0;
    int Ticks = 0;

private:
    // Milliseconds this thread has waited on the run queue so far (0 where not known).
    static qint64 QueuedMs() {
#ifdef __linux__
        QFile f(QStringLiteral("/proc/thread-self/schedstat"));
        if (f.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = f.readAll().simplified().split(' ');
            if (fields.size() >= 2)
                return fields[1].toLongLong() / 1000000;
        }
#endif
        return 0;
    }

    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLastQueued = 0;
    QTimer FTimer;
};

// Lets the window's loop run for `ms` while its long work runs, waiting for events rather
// than spinning (a spinning loop would itself keep the window's thread from its timers).
inline void RunWhileJobs(TMainFrm& w, int ms) {
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(20);
    while (t.elapsed() < ms && w.JobsRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// A computer for the main window: a documents folder, a settings hive, scripted dialogs,
// folder-backed sticks and a USB monitor the test fires by hand, all under one temp dir.
struct MainWindowFixture : ::testing::Test {
    const QString kKey = QStringLiteral("\\software\\Torvanex\\Zentrivo");
    QTemporaryDir tmp;
    QString docs = tmp.filePath(QStringLiteral("Documents"));
    QString hivePath = tmp.filePath(QStringLiteral("hive"));
    TRegFileHive hive{hivePath};
    ScriptedDialogs dialogs;
    FakeSystem system{docs, QStringLiteral("WORKSHOP-PC")};
    tInfo info{hive, InfoNoticeBox(dialogs)};
    FolderDriveProvider drives;
    ManualDeviceMonitor monitor;

    void SetUp() override {
        QDir().mkpath(docs);
        info.RegPath = kKey;
    }

    QString ErrorLogPath() const { return tmp.filePath(QStringLiteral("Zentrivo Error.log")); }
    QString HistoryPath() const { return tmp.filePath(QStringLiteral("Write History.jsonl")); }

    TMainFrmServices Services(tInfo* settings = nullptr, TRandom16* random = nullptr) {
        TMainFrmServices s;
        s.Deploy = TestDeployment();
        s.System = &system;
        s.Info = settings ? settings : &info;
        s.Dialogs = &dialogs;
        s.ErrorLogPath = ErrorLogPath();
        s.HistoryPath = HistoryPath();
        s.Drives = &drives;
        s.Monitor = &monitor;
        s.Random = random;
        return s;
    }

    // The same computer for the whole program (ProgramEntry), its single-instance lock in
    // `lockDir`.
    TProgramEnv ProgramEnvironment(const QString& lockDir) {
        TProgramEnv env;
        env.Deploy = TestDeployment();
        env.System = &system;
        env.Registry = &hive;
        env.Dialogs = &dialogs;
        env.MutexFolder = lockDir;
        env.Drives = &drives;
        env.Monitor = &monitor;
        env.ErrorLogPath = ErrorLogPath();
        return env;
    }
};
