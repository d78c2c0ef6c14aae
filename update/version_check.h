#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <functional>
#include <optional>

class tInfo;
class TUpdateOperations;
struct TUpdateResult;

// The about box's daily version check, without the box: the window owns the labels and
// the timer and asks this object what each tick means.

enum tUpdateCheckState {
    usIdle,
    usCheckVersion,
    usWaitResult,
    usDownloadUpdate,
    usWaitDownloadUpdate,
    usResult
};

// "Version Check" as text in the regional date-time format of `locale`, and read back
// with it. Reading gives an invalid date-time for an empty or unreadable text. Formats
// with a two-digit year are read in the century around `today` (Qt alone would read
// "26" as 1926 and the check would run at every start).
QString FormatVersionCheck(const QDateTime& when, const QLocale& locale = QLocale::system());
QDateTime ReadVersionCheck(const QString& text, const QLocale& locale = QLocale::system(),
                           const QDate& today = QDate::currentDate());

// Whether the stored text names today or a later day; unreadable counts as never checked.
bool CheckedRecently(const QString& text, const QDate& today,
                     const QLocale& locale = QLocale::system());

// Texts the window shows.
inline const QString kUpdatesCheckedRecently = QStringLiteral("Updates Checked Recently");
inline const QString kCheckingForUpdates = QStringLiteral("Checking for Updates - Please Wait");
inline const QString kNoWebConnection = QStringLiteral("No WebConnection - No Version Checked");
inline const QString kNewVersionFound = QStringLiteral("New Version Found - Download");
inline const QString kNoNewVersionFound = QStringLiteral("No New Version Found");
inline const QString kCheckingForUpdatesPanel = QStringLiteral("Checking for Updates");
inline const QString kUpdateAlreadyRunning = QStringLiteral("An update is already running");

// What a check or an update run ended in, as both the about box and status bar panel 4
// show it: "No New Version Found", "No WebConnection - No Version Checked" when the server
// could not be reached, "Update failed: " and the reason, or empty after an install (the
// window then asks about a restart).
QString UpdateDonePanelText(const TUpdateResult& result);
// Whether the end counts as today's check (a failure does not: the next start checks
// again), and storing it as such.
bool CountsAsChecked(const TUpdateResult& result);
void RecordUpdateEnd(tInfo& info, const TUpdateResult& result, const QDateTime& now,
                     const QLocale& locale = QLocale::system());
// The question after an install.
QString RestartQuestion(const TUpdateResult& result);

// What one timer tick asks of the window.
struct TVersionCheckTick {
    std::optional<QString> Label; // new text for UpdateLBL
    bool Close = false;           // stop the timer and close the box
};

class TVersionCheck {
public:
    TVersionCheck(tInfo& info, TUpdateOperations& update);

    // Test seams: the clock and the regional format.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    QLocale Locale = QLocale::system();

    tUpdateCheckState UpdateCheckState = usIdle;
    int CloseCountdown = 3;

    // The about box's FormCreate part: countdown 3, state usIdle.
    void Reset();
    // One tick of the about box's timer (its TimerTimer handler calls this). May block in
    // CheckVersion.
    TVersionCheckTick Tick();
    // The check itself; sets the label and the next state. Only a check that found no
    // newer signed release is stored; a failure shows its reason and stores nothing.
    void CheckVersion(TVersionCheckTick& tick);
    // The completion handler's part: the box is closed; the check counts as done unless
    // the run failed.
    void UpdateDone(const TUpdateResult& result);

private:
    bool CountDown(); // true when the box is to close now
    void ShowResult(TVersionCheckTick& tick, const QString& label);
    tInfo& FInfo;
    TUpdateOperations& FUpdate;
};
