// The about box's daily check, "Check for Updates", "Debug Logging" and the end of an
// update in the windows, against a real FTP server on 127.0.0.1.
#include "app/about_box.h"
#include "app/main_window.h"
#include "app/pages/update_panel.h"
#include "app/program.h"
#include "platform/single_instance.h"
#include "platform/version_info.h"
#include "support/quoted_texts.h"
#include "update/update_fixture.h"
#include "update/update_publish.h"
#include "update/version_check.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/window_fixture.h"

namespace {

const QString kRunning = QStringLiteral("2.3.0.9");

struct UpdateWindowFixture : MainWindowFixture {
    void SetUp() override {
        MainWindowFixture::SetUp();
        Key = MakeKey(tmp.path(), QStringLiteral("publisher"));
        ASSERT_FALSE(Key.PublicPem.isEmpty());
        WriteAll(Program() + "/Zentrivo", "old program");
        WriteAll(Program() + "/boards.dat", "old boards");
        WriteAll(Src() + "/Zentrivo", "new program");
        WriteAll(Src() + "/boards.dat", "new boards");
        QDir().mkpath(ServerRoot());
        Server = std::make_unique<FtpServer>(ServerRoot());
        ASSERT_TRUE(Server->Ok());
    }

    QString Program() const { return tmp.filePath("program"); }
    QString Src() const { return tmp.filePath("src"); }
    QString ServerRoot() const { return tmp.filePath("server"); }
    QString LogFile() const { return tmp.filePath("Zentrivo.Log"); }

    void Publish(const QString& version) {
        const TOutcome o = PublishUpdate(
            ServerRoot() + "/systemfw", version,
            {{"Zentrivo", Src() + "/Zentrivo"}, {"boards.dat", Src() + "/boards.dat"}},
            Key.PrivatePem);
        ASSERT_TRUE(o.Ok) << o.LogDetail.toStdString();
    }

    // The window's component, pointed at the loopback server (or at a port nobody
    // listens on once the server is stopped).
    void Configure(TWebUpdate& u) {
        PointAtServer(u, *Server, Key.PublicPem, Program(), kRunning);
        u.CaFile.clear();
    }

    std::unique_ptr<TMainFrm> MakeWindow() {
        auto w = std::make_unique<TMainFrm>(Services());
        Configure(w->WebUpdate1);
        return w;
    }

    QString Stored() { return info.ReturnVariable(ivLASTVERSIONCHECK).toString(); }

    TestKey Key;
    std::unique_ptr<FtpServer> Server;
};

// Runs the splash on a short timer until it closes (or `limit` ticks); the label after
// each tick.
QStringList RunSplash(TAboutBox& box, int limit = 12) {
    QStringList labels;
    const QMetaObject::Connection record = QObject::connect(box.Timer, &QTimer::timeout, &box, [&] {
        labels << box.UpdateLBL->text();
        if (labels.size() >= limit)
            box.Timer->stop();
    });
    box.Timer->setInterval(5);
    box.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box.isVisible() || labels.size() >= limit; }, 30000));
    QObject::disconnect(record);
    return labels;
}

// For looking at the windows: build/screenshots/update_<name>.png.
void SaveShot(QWidget& w, const QString& name) {
    const QString out = QStringLiteral(ZENTRIVO_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(out);
    EXPECT_TRUE(w.grab().save(out + QStringLiteral("/update_") + name + QStringLiteral(".png")));
}

QStringList Repeat(const QString& text, int n) {
    QStringList l;
    for (int i = 0; i < n; ++i)
        l << text;
    return l;
}

TEST_F(UpdateWindowFixture, SplashThatNeedNotCheckClosesOnTheFourthTickWithoutAskingTheServer) {
    Publish(QStringLiteral("2.3.0.10")); // even a newer version is not asked for
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        const char* Name;
        QString Stored; // empty: a first start, the window stores the time
    };
    const Case cases[] = {
        {"first start", {}},
        // Midnight: earlier today at any hour (an hour ago is yesterday just after midnight).
        {"checked today", FormatVersionCheck(QDateTime(now.date(), QTime(0, 0)))},
        {"a date later than today", FormatVersionCheck(now.addDays(3))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        info.SetVariable(ivLASTVERSIONCHECK, c.Stored);
        auto w = MakeWindow();
        const QString stored = Stored();
        EXPECT_TRUE(CheckedRecently(stored, now.date()));
        TAboutBox box(info, w->WebUpdate1);
        w->AboutBox = &box;
        box.Check.Now = [now] { return now; };
        EXPECT_TRUE(box.UpdateLBL->text().isEmpty());
        EXPECT_EQ(RunSplash(box), Repeat(quoted::UpdatesCheckedRecently, 4));
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.Check.UpdateCheckState, usIdle);
        EXPECT_EQ(Stored(), stored);
    }
    EXPECT_TRUE(Server->Log().isEmpty()) << Server->Log().join('|').toStdString();
}

TEST_F(UpdateWindowFixture, SplashOnALaterDayChecksOnceAndStoresTheDate) {
    Publish(kRunning);
    const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
    for (const QString& stored : {QString(), QStringLiteral("not a date")}) {
        SCOPED_TRACE(stored.toStdString());
        auto w = MakeWindow(); // stores today on the first pass
        if (!stored.isEmpty())
            info.SetVariable(ivLASTVERSIONCHECK, stored);
        TAboutBox box(info, w->WebUpdate1);
        w->AboutBox = &box;
        box.Check.Now = [tomorrow] { return tomorrow; };
        EXPECT_EQ(RunSplash(box),
                  QStringList({quoted::CheckingForUpdates, quoted::NoNewVersionFound}) +
                      Repeat(quoted::UpdatesCheckedRecently, 4));
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(Stored(), FormatVersionCheck(tomorrow));
        EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
    }
}

TEST_F(UpdateWindowFixture, SplashWithoutConnectionSaysSoAndStoresNothing) {
    Server->Stop(); // the port is closed now
    auto w = MakeWindow();
    const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
    const QString stored = Stored();
    TAboutBox box(info, w->WebUpdate1);
    w->AboutBox = &box;
    box.Check.Now = [tomorrow] { return tomorrow; };
    EXPECT_EQ(RunSplash(box),
              QStringList({quoted::CheckingForUpdates}) + Repeat(quoted::NoWebConnection, 5));
    SaveShot(box, QStringLiteral("about_no_connection"));
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(Stored(), stored);
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
}

// The check asks the server on the box's worker: against a server that takes the
// connection and never answers, the window's thread goes on ticking until the check gives
// up, and the box then tells the result as it would have.
TEST_F(UpdateWindowFixture, SplashKeepsTheWindowTickingWhileTheServerSaysNothing) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            held << s;
    });
    auto w = MakeWindow();
    w->WebUpdate1.Host = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
    w->WebUpdate1.Timing.ProbeDeadlineMs = 2000;
    const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
    const QString stored = Stored();
    TAboutBox box(info, w->WebUpdate1);
    box.Check.Now = [tomorrow] { return tomorrow; };
    TTickGaps gaps;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(RunSplash(box),
              QStringList({quoted::CheckingForUpdates}) + Repeat(quoted::NoWebConnection, 5));
    EXPECT_GE(t.elapsed(), 1900); // the check did wait for the server
    EXPECT_GT(gaps.Ticks, 10);
    RecordProperty("LongestTickGapMs", int(gaps.Longest));
    EXPECT_LT(gaps.Longest, kWindowStallLimitMs)
        << "the window stood still for " << gaps.Longest << " ms";
    EXPECT_EQ(Stored(), stored);
    EXPECT_FALSE(held.isEmpty());
}

TEST_F(UpdateWindowFixture, SplashWithANewVersionStaysUntilTheUpdateEndsIt) {
    Publish(QStringLiteral("2.3.0.10"));
    auto w = MakeWindow();
    const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
    TAboutBox box(info, w->WebUpdate1);
    w->AboutBox = &box;
    box.Check.Now = [tomorrow] { return tomorrow; };
    QSignalSpy done(&w->WebUpdate1, &TWebUpdate::OnThreadUpdateDone);
    dialogs.MessageAnswers = {TMsgResult::No};

    // Three ticks: the check, the offer, the update started on its thread.
    EXPECT_EQ(RunSplash(box, 3), QStringList({quoted::CheckingForUpdates, quoted::NewVersionFound,
                                              quoted::NewVersionFound}));
    EXPECT_EQ(box.Check.UpdateCheckState, usWaitDownloadUpdate);
    SaveShot(box, QStringLiteral("about_new_version"));
    EXPECT_TRUE(w->WebUpdate1.Busy());
    // However long the update takes, the ticks do not close the box.
    for (int i = 0; i < 10; ++i)
        box.TimerTimer();
    EXPECT_TRUE(box.isVisible());
    EXPECT_TRUE(done.isEmpty()); // nothing is delivered without the event loop
    EXPECT_TRUE(Stored() != FormatVersionCheck(tomorrow));

    box.Timer->start();
    ASSERT_TRUE(done.wait(30000));
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(box.Timer->isActive());
    EXPECT_EQ(box.Check.UpdateCheckState, usIdle);
    EXPECT_EQ(Stored(), FormatVersionCheck(tomorrow));
    EXPECT_EQ(ReadAll(Program() + "/Zentrivo"), QByteArray("new program"));
    EXPECT_EQ(ReadAll(Program() + "/boards.dat"), QByteArray("new boards"));
    EXPECT_TRUE(w->UpdatePanel().StatePanel->text().isEmpty());
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0].Buttons, TMsgButtons::YesNo);
    EXPECT_TRUE(dialogs.Messages[0].Text.contains(QStringLiteral("2.3.0.10")));
    EXPECT_FALSE(w->RestartRequested); // answered No: the program runs on
}

// "Check for Updates": panel 4 while it runs, the refusal of a second run, and the end.
TEST_F(UpdateWindowFixture, CheckForUpdatesTellsItsStateInPanelFour) {
    struct Case {
        const char* Name;
        std::function<void(UpdateWindowFixture&)> Prepare;
        QString PanelPrefix; // panel 4 at the end starts with this
        bool Replaced;
        bool Checked = true; // the end counts as today's check
    };
    const Case cases[] = {
        {"same version", [](UpdateWindowFixture& f) { f.Publish(kRunning); },
         quoted::NoNewVersionFound, false},
        {"newer version", [](UpdateWindowFixture& f) { f.Publish("2.3.0.10"); }, QString(), true},
        {"no control file",
         [](UpdateWindowFixture& f) { QDir(f.ServerRoot() + "/systemfw").removeRecursively(); },
         QStringLiteral("Update failed: "), false, false},
        {"no server", [](UpdateWindowFixture& f) { f.Server->Stop(); }, quoted::NoWebConnection,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteAll(Program() + "/Zentrivo", "old program");
        info.SetVariable(ivLASTVERSIONCHECK,
                         FormatVersionCheck(QDateTime::currentDateTime().addDays(-2)));
        c.Prepare(*this);
        dialogs.Messages.clear();
        auto w = MakeWindow();
        w->show();
        QSignalSpy done(&w->WebUpdate1, &TWebUpdate::OnThreadUpdateDone);
        QLabel* panel = w->StatusPanels[3];
        EXPECT_EQ(panel, w->UpdatePanel().StatePanel);

        w->UpdatePanel().CheckVersion->trigger();
        EXPECT_EQ(panel->text(), quoted::CheckingForUpdatesPanel);
        w->UpdatePanel().CheckVersion->trigger(); // the first run has not ended yet
        EXPECT_EQ(panel->text(), kUpdateAlreadyRunning);

        SaveShot(*w->StatusBar, QStringLiteral("status_refused"));
        ASSERT_TRUE(done.wait(30000));
        QCoreApplication::processEvents();
        SaveShot(*w->StatusBar, QStringLiteral("status_%1").arg(c.Name).replace(' ', '_'));
        EXPECT_EQ(done.size(), 1); // the refused run never started
        EXPECT_TRUE(panel->text().startsWith(c.PanelPrefix)) << panel->text().toStdString();
        EXPECT_EQ(panel->text().isEmpty(), c.PanelPrefix.isEmpty());
        EXPECT_EQ(ReadAll(Program() + "/Zentrivo"),
                  QByteArray(c.Replaced ? "new program" : "old program"));
        EXPECT_EQ(dialogs.Messages.size(), c.Replaced ? 1 : 0);
        // The end of a run counts as a check, without the splash too, unless it failed.
        EXPECT_EQ(CheckedRecently(Stored(), QDate::currentDate()), c.Checked);
    }
}

// Help on the tool bar holds what the status bar's right-click menu holds, and "About",
// which shows the box again without a second version check.
TEST_F(UpdateWindowFixture, HelpOnTheToolBarOpensTheAboutBoxAgainWithoutACheck) {
    Publish(QStringLiteral("2.3.0.10")); // a check would find it
    auto w = MakeWindow();
    w->show();
    TUpdatePanel& p = w->UpdatePanel();
    ASSERT_NE(p.HelpGB, nullptr);
    EXPECT_TRUE(w->AdvToolBarPager1->isAncestorOf(p.HelpGB));
    EXPECT_TRUE(p.HelpGB->isVisibleTo(w.get()));
    QStringList items;
    for (QAction* a : p.HelpPUM->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items, (QStringList{"Check for Updates", "Debug Logging", "About"}));
    // The same items as the status bar's, so "Debug Logging" has one state.
    EXPECT_TRUE(p.HelpPUM->actions().contains(p.DebugLogging));
    EXPECT_TRUE(p.CheckUpdatesPUM->actions().contains(p.DebugLogging));

    // The splash of this start has closed; the last check was days ago.
    TAboutBox box(info, w->WebUpdate1, w.get());
    w->AboutBox = &box;
    box.Timer->stop();
    info.SetVariable(ivLASTVERSIONCHECK,
                     FormatVersionCheck(QDateTime::currentDateTime().addDays(-3)));
    const QString stored = Stored();
    for (int round = 0; round < 2; ++round) { // as often as the user likes
        SCOPED_TRACE(round);
        p.AboutItem->trigger();
        EXPECT_TRUE(box.isVisible());
        EXPECT_TRUE(box.CloseBtn->isVisible());
        EXPECT_EQ(box.VersionLBL->text(),
                  QStringLiteral("Version : ") + TVersionInfo::Program().FileVersion);
        QTest::qWait(1200); // more than two ticks of the splash's timer
        EXPECT_TRUE(box.isVisible());
        EXPECT_FALSE(box.Timer->isActive());
        SaveShot(box, QStringLiteral("about_again"));
        box.CloseBtn->click();
        EXPECT_FALSE(box.isVisible());
    }
    EXPECT_EQ(Stored(), stored);
    EXPECT_TRUE(Server->Log().isEmpty()) << Server->Log().join('|').toStdString();
}

struct UpdateProgramFixture : UpdateWindowFixture {
    QString lockDir = tmp.filePath(QStringLiteral("run"));
    TProgramEnv Env() {
        TProgramEnv env = ProgramEnvironment(lockDir);
        env.Deploy.UpdateLogFileName = LogFile();
        env.ProgramDir = Program();
        env.ShowAboutBox = false;
        return env;
    }
};

// "Log WebUpdate" starts the log with the item unchecked; the item flips it for this run
// and never writes the setting.
TEST_F(UpdateProgramFixture, DebugLoggingFlipsTheUpdateLogWithoutTouchingTheRegistry) {
    Publish(kRunning);
    info.SetVariable(ivLOGWEBUPDATE, true);
    TProgramEnv env = Env();
    env.RunLoop = [&](TMainFrm& w, TOKRightDlg&, TAboutBox&) {
        Configure(w.WebUpdate1);
        TUpdatePanel& p = w.UpdatePanel();
        const auto hiveBefore = Snapshot(hivePath);
        EXPECT_FALSE(hiveBefore.isEmpty());
        EXPECT_TRUE(w.WebUpdate1.Logging());
        EXPECT_FALSE(p.DebugLogging->isChecked());
        EXPECT_FALSE(p.DebugLog);

        struct Step {
            bool Checked;
            bool Logging;
        };
        for (const Step s : {Step{true, true}, Step{false, false}, Step{true, true}}) {
            p.DebugLogging->trigger();
            EXPECT_EQ(p.DebugLogging->isChecked(), s.Checked);
            EXPECT_EQ(p.DebugLog, s.Checked);
            EXPECT_EQ(w.WebUpdate1.Logging(), s.Logging);
            EXPECT_EQ(w.WebUpdate1.LogFileName(), LogFile());
            // What a check writes shows whether the log is on.
            const qint64 before = QFileInfo(LogFile()).size();
            w.WebUpdate1.Connected();
            EXPECT_EQ(QFileInfo(LogFile()).size() > before, s.Logging);
        }
        EXPECT_EQ(Snapshot(hivePath), hiveBefore);
        return 0;
    };
    EXPECT_EQ(ProgramEntry(env), 0);
    const QByteArray log = ReadAll(LogFile());
    EXPECT_TRUE(log.contains("USER " + kFtpUser.toUtf8())) << log.toStdString();
    EXPECT_FALSE(log.contains(kFtpPassword.toUtf8()));
}

// After an install the user chooses to restart: the window closes and the new copy is
// started only once this one has let go of the single-instance lock.
TEST_F(UpdateProgramFixture, RestartAfterAnInstallStartsTheNewCopyWithTheLockFree) {
    Publish(QStringLiteral("2.3.0.10"));
    TProgramEnv env = Env();
    dialogs.MessageAnswers = {TMsgResult::Yes};
    bool closed = false;
    env.RunLoop = [&](TMainFrm& w, TOKRightDlg&, TAboutBox&) {
        Configure(w.WebUpdate1);
        w.show();
        QSignalSpy done(&w.WebUpdate1, &TWebUpdate::OnThreadUpdateDone);
        w.CheckVersionClick();
        EXPECT_TRUE(done.wait(30000));
        EXPECT_TRUE(w.RestartRequested);
        closed = !w.isVisible();
        return 0;
    };
    QStringList started;
    bool lockFree = false;
    env.StartProgram = [&](const QString& program) {
        started << program;
        TNamedMutex next(QStringLiteral("Zentrivo"), lockDir);
        lockFree = next.Acquire();
        return true;
    };
    EXPECT_EQ(ProgramEntry(env), 0);
    EXPECT_TRUE(closed);
    EXPECT_EQ(started, QStringList{QCoreApplication::applicationFilePath()});
    EXPECT_TRUE(lockFree);
    EXPECT_EQ(ReadAll(Program() + "/Zentrivo"), QByteArray("new program"));
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0].Text, RestartQuestion({ueInstalled, "2.3.0.10", {}}));
}

} // namespace
