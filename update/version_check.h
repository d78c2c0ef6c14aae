#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <functional>
#include <optional>

class tInfo;
class TUpdateOperations;
struct tUpdateResult;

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

// Status bar panel 4 after an update run: "No New Version Found", "Update failed: " and
// the reason, or empty after an install (the window then asks about a restart).
QString UpdateDonePanelText(const tUpdateResult& result);
// The question after an install.
QString RestartQuestion(const tUpdateResult& result);

// What one timer tick asks of the window.
struct tVersionCheckTick {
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
    tVersionCheckTick Tick();
    // The check itself; sets the label and the next state.
    void CheckVersion(tVersionCheckTick& tick);
    // The completion handler's part: the box is closed and the check counts as done.
    void UpdateDone();
    // Stores the current date and time as the last check.
    void StoreCheckTime();

private:
    bool CountDown(); // true when the box is to close now
    tInfo& FInfo;
    TUpdateOperations& FUpdate;
};
