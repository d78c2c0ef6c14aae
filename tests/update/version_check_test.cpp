// The daily version check's state machine and its stored date.
#include "core/settings.h"
#include "platform/hive.h"
#include "support/quoted_texts.h"
#include "update/version_check.h"
#include "update/web_update.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The update component as the state machine sees it; answers scripted, calls counted.
struct ScriptedUpdate : TUpdateOperations {
    // The scripted answers. The counters show how often the state machine reached out to the
    // server.
    bool IsConnected = true;
    bool HasNewVersion = false;
    TOutcome Possible;                               // what CheckPossible answers
    // The default end of a check matches "no newer release" for the running version.
    TUpdateResult Checked{ueCurrent, "1.0.0.1", {}}; // how NewVersionAvailable ends
    int ConnectedCalls = 0, NewVersionCalls = 0, UpdateCalls = 0;
    TOutcome CheckPossible() const override { return Possible; }
    // The comma expression counts the call first, then returns the scripted answer.
    bool Connected() override { return ++ConnectedCalls, IsConnected; }
    bool NewVersionAvailable() override { return ++NewVersionCalls, HasNewVersion; }
    const TUpdateResult& LastCheck() const override { return Checked; }
    // Always reports the update as started. Its end arrives only when a test calls UpdateDone
    // itself.
    bool DoThreadUpdate() override { return ++UpdateCalls, true; }
};

// Holds a settings store backed by files in a temporary folder, the scripted update, and a fixed
// clock.
class VersionCheckTest : public ::testing::Test {
protected:
    // A fixed US English locale pins the format of the stored date. The Now lambda makes Check
    // read the fixture's Now member, so a test can move time by changing it.
    VersionCheckTest() {
        Info.RegPath = QStringLiteral("\\software\\Torvanex\\Zentrivo");
        Check.Locale = QLocale(QLocale::English, QLocale::UnitedStates);
        Check.Now = [this] { return Now; };
    }
    // Writes with the same formatter and locale the check reads with, so the stored value parses.
    void Store(const QDateTime& t) {
        Info.SetVariable(ivLASTVERSIONCHECK, FormatVersionCheck(t, Check.Locale));
    }
    QString Stored() { return Info.ReturnVariable(ivLASTVERSIONCHECK).toString(); }
    // Ticks until the box closes (at most 20); the label after each tick.
    QStringList RunUntilClosed() {
        // Holds one entry per tick. A tick without a label repeats the previous one, so index i
        // always shows what the box displayed after tick i+1.
        QStringList labels;
        QString label;
        // Capped at 20 ticks, so a box that never closes still ends the loop and is marked at the
        // end.
        for (int i = 0; i < 20; ++i) {
            const TVersionCheckTick t = Check.Tick();
            if (t.Label)
                label = *t.Label;
            labels << label;
            if (t.Close)
                return labels;
        }
        labels << QStringLiteral("<never closed>");
        return labels;
    }

    // Members are built in declaration order: Dir, then THive on its path, then Info on THive, and
    // Update before Check, which takes Info and Update. Reordering them would pass unbuilt objects
    // along.
    QTemporaryDir Dir;
    TRegFileHive THive{Dir.path()};
    QStringList Notices; // what the settings store had to say; nothing when RegPath is set
    tInfo Info{THive, [this](const QString& text, bool) { Notices << text; }};
    ScriptedUpdate Update;
    TVersionCheck Check{Info, Update};
    QDateTime Now{QDate(2026, 3, 5), QTime(9, 30)};
};

// A stored time one hour earlier and one 30 days ahead both count as recent. Each gives four
// "checked recently" ticks, then the box closes without any server call.
TEST_F(VersionCheckTest, CheckedTodayOrLaterClosesAfterFourTicksWithoutAsking) {
    for (const QDateTime& stored : {Now.addSecs(-3600), Now.addDays(30)}) {
        // Reset returns the machine to its idle start for the second stored value.
        Check.Reset();
        Store(stored);
        const QStringList labels = RunUntilClosed();
        EXPECT_EQ(labels, QStringList(4, quoted::UpdatesCheckedRecently));
        EXPECT_EQ(Update.ConnectedCalls, 0);
        EXPECT_EQ(Check.UpdateCheckState, usIdle);
    }
}

// With yesterday stored, the sequence is: first tick checking, second tick the result, then four
// recent ticks. The stored date then reads back as today.
TEST_F(VersionCheckTest, LaterDayChecksOnceStoresTheDateAndThenCountsAsRecent) {
    Store(Now.addDays(-1));
    const QStringList labels = RunUntilClosed();
    EXPECT_EQ(labels,
              (QStringList{quoted::CheckingForUpdates, quoted::NoNewVersionFound,
                           quoted::UpdatesCheckedRecently, quoted::UpdatesCheckedRecently,
                           quoted::UpdatesCheckedRecently, quoted::UpdatesCheckedRecently}));
    EXPECT_EQ(Update.ConnectedCalls, 1);
    EXPECT_EQ(Update.NewVersionCalls, 1);
    EXPECT_EQ(ReadVersionCheck(Stored(), Check.Locale, Now.date()).date(), Now.date());
}

// Without a connection, NewVersionAvailable is never reached, the message stays until the box
// closes, and the stored text is unchanged.
TEST_F(VersionCheckTest, NoConnectionShowsItsMessageUntilCloseAndStoresNothing) {
    Store(Now.addDays(-2));
    const QString before = Stored();
    Update.IsConnected = false;
    const QStringList labels = RunUntilClosed();
    EXPECT_EQ(labels, (QStringList{quoted::CheckingForUpdates, quoted::NoWebConnection,
                                   quoted::NoWebConnection, quoted::NoWebConnection,
                                   quoted::NoWebConnection, quoted::NoWebConnection}));
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(Update.NewVersionCalls, 0);
}

// A new version starts the update and leaves the machine waiting, so 20 ticks pass without
// closing. Only UpdateDone returns it to idle and stores the date.
TEST_F(VersionCheckTest, NewVersionStartsTheUpdateAndWaitsForItsEnd) {
    Store(Now.addDays(-1));
    Update.HasNewVersion = true;
    QStringList labels = RunUntilClosed();
    EXPECT_EQ(labels.mid(0, 3), (QStringList{quoted::CheckingForUpdates, quoted::NewVersionFound,
                                             quoted::NewVersionFound}));
    EXPECT_EQ(labels.last(), QStringLiteral("<never closed>"));
    EXPECT_EQ(Update.UpdateCalls, 1);
    EXPECT_EQ(Check.UpdateCheckState, usWaitDownloadUpdate);
    const QString before = Stored();
    Check.UpdateDone({ueInstalled, "2.0.0.0", {}}); // the completion handler
    EXPECT_EQ(Check.UpdateCheckState, usIdle);
    EXPECT_NE(Stored(), before);
    EXPECT_TRUE(CheckedRecently(Stored(), Now.date(), Check.Locale));
}

// Only "no newer signed release" counts as today's check. A failure shows the same words
// as "Check for Updates" for the same cause and stores nothing, so the next start checks
// again; a build without the update key says so without pretending to check.
TEST_F(VersionCheckTest, AFailedCheckSaysWhyAndStoresNothing) {
    // Used twice: once as a plain failure, and once with the fourth field set.
    const TOutcome fault = TOutcome::Failure("A file of the update is missing on the server.");
    const TOutcome noKey =
        TOutcome::Failure("This build carries no update key, so it cannot check for updates.");
    // Each case has CheckPossible's answer, how the check ends, the expected label, whether the
    // date is stored, and how many Connected plus NewVersionAvailable calls happen. A failure with
    // the fourth field set, as in the unreachable case, shows the no-connection words. A failing
    // CheckPossible makes no server calls at all.
    const struct {
        const char* Name;
        TOutcome Possible;
        TUpdateResult Checked;
        QString Label;
        bool Stored;
        int ServerCalls;
    } cases[] = {
        {"no newer release", {}, {ueCurrent, "1.0.0.1", {}}, quoted::NoNewVersionFound, true, 2},
        {"missing control file",
         {},
         {ueFailed, {}, fault},
         "Update failed: " + fault.UserText,
         false,
         2},
        {"server unreachable while reading",
         {},
         {ueFailed, {}, fault, true},
         quoted::NoWebConnection,
         false,
         2},
        {"no update key", noKey, {}, noKey.UserText, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Store(Now.addDays(-1));
        const QString before = Stored();
        Check.Reset();
        // A fresh scripted update resets its counters and answers for each case.
        Update = ScriptedUpdate();
        Update.Possible = c.Possible;
        Update.Checked = c.Checked;
        const QStringList labels = RunUntilClosed();
        EXPECT_TRUE(labels.contains(c.Label)) << labels.join('|').toStdString();
        // A case that makes no server call must never show "checking".
        EXPECT_FALSE(labels.contains(quoted::CheckingForUpdates) && c.ServerCalls == 0);
        // Only a case that stores the date ends on "checked recently".
        EXPECT_EQ(labels.last() == quoted::UpdatesCheckedRecently, c.Stored);
        EXPECT_EQ(Stored() != before, c.Stored);
        EXPECT_EQ(Update.ConnectedCalls + Update.NewVersionCalls, c.ServerCalls);
        // The panel after "Check for Updates" for the same end says the same.
        if (c.ServerCalls > 0) {
            // Shown only for cases that reach the server, since the panel text is derived from the
            // check's end.
            EXPECT_EQ(UpdateDonePanelText(c.Checked), c.Label);
        }
    }
    // The end of an update run counts as a check only when it did not fail.
    Store(Now.addDays(-1));
    const QString before = Stored();
    // A failed run leaves the stored text as it was; a run that ends current stores today.
    Check.UpdateDone({ueFailed, {}, fault});
    EXPECT_EQ(Stored(), before);
    Check.UpdateDone({ueCurrent, "1.0.0.1", {}});
    EXPECT_TRUE(CheckedRecently(Stored(), Now.date(), Check.Locale));
}

// Text in a format the locale cannot read counts as never checked. The check runs, stores a
// readable date, and ends on "recent".
TEST_F(VersionCheckTest, UnreadableDateCountsAsNeverChecked) {
    Info.SetVariable(ivLASTVERSIONCHECK, QStringLiteral("05.03.2026 09:30 (other format)"));
    const QStringList labels = RunUntilClosed();
    EXPECT_EQ(labels.first(), quoted::CheckingForUpdates);
    EXPECT_EQ(labels.last(), quoted::UpdatesCheckedRecently);
    EXPECT_EQ(Update.ConnectedCalls, 1);
}

// Written with the regional format and read back with it; two-digit years land in the
// right century.
TEST(VersionCheckDate, RoundTripsInEveryRegionalFormat) {
    // 17:05 makes the hour check catch a lost AM/PM in 12-hour formats.
    const QDateTime when(QDate(2026, 11, 28), QTime(17, 5));
    for (const QLocale& l :
         {QLocale(QLocale::English, QLocale::UnitedStates),
          QLocale(QLocale::English, QLocale::UnitedKingdom),
          QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Dutch, QLocale::Netherlands),
          QLocale(QLocale::Japanese, QLocale::Japan), QLocale::c()}) {
        const QString text = FormatVersionCheck(when, l);
        // The reference date is passed along for reading two-digit years.
        const QDateTime back = ReadVersionCheck(text, l, QDate(2026, 12, 1));
        EXPECT_EQ(back.date(), when.date()) << l.name().toStdString() << ": " << text.toStdString();
        EXPECT_EQ(back.time().hour(), 17) << l.name().toStdString();
    }
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Read as month/day in US English with a reference year of 2026, "1/2/99" gives January 2,
    // 1999, not 2099.
    EXPECT_EQ(ReadVersionCheck("1/2/99 9:00 AM", us, QDate(2026, 1, 1)).date(), QDate(1999, 1, 2));
    // Empty and free text give an invalid time, and CheckedRecently treats unreadable text as not
    // recent.
    EXPECT_FALSE(ReadVersionCheck("", us).isValid());
    EXPECT_FALSE(ReadVersionCheck("yesterday", us).isValid());
    EXPECT_FALSE(CheckedRecently("yesterday", QDate(2026, 1, 1), us));
}

// Sets the panel text for each end: "no new version" for current, nothing for installed, and the
// failure prefix plus its reason for failed. The restart question names the installed version.
TEST(UpdateDoneText, PanelFourAfterEachEnd) {
    EXPECT_EQ(UpdateDonePanelText({ueCurrent, "1.0.0.1", {}}), quoted::NoNewVersionFound);
    EXPECT_EQ(UpdateDonePanelText({ueInstalled, "2.0.0.0", {}}), QString());
    EXPECT_EQ(UpdateDonePanelText({ueFailed, {}, TOutcome::Failure("Disk full.")}),
              QStringLiteral("Update failed: Disk full."));
    EXPECT_TRUE(RestartQuestion({ueInstalled, "2.0.0.0", {}}).contains("2.0.0.0"));
}

} // namespace
