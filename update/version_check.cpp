/*
 * Drives the update-check panel. Tick is called repeatedly and moves a small state machine from
 * idle through checking and downloading to a shown result, then closes after a countdown. The
 * last-check time is stored in the settings as locale-formatted text, and a stored time of today
 * or later skips the check. Only results other than a failure record a new last-check time,
 * whether from the panel's own check or from UpdateDone.
 */
#include "update/version_check.h"

#include "core/settings.h"
#include "platform/errors.h"
#include "update/web_update.h"

namespace {

bool HasTwoDigitYear(const QString& format) {
    return format.contains(QLatin1String("yy")) && !format.contains(QLatin1String("yyyy"));
}

} // namespace

QString FormatVersionCheck(const QDateTime& when, const QLocale& locale) {
    return locale.toString(when, QLocale::ShortFormat);
}

QDateTime ReadVersionCheck(const QString& text, const QLocale& locale, const QDate& today) {
    if (text.trimmed().isEmpty())
        return {};
    // The short format, which FormatVersionCheck writes, is tried first; the long one only when it
    // fails.
    for (const QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        QDateTime t = locale.toDateTime(text, type);
        if (!t.isValid())
            continue;
        // A two-digit year is placed in today's century, or the one before when that lands more
        // than 50 years ahead. A day missing from the resulting year, such as a leap day, makes
        // the text unreadable.
        if (HasTwoDigitYear(locale.dateTimeFormat(type))) {
            int year = today.year() / 100 * 100 + t.date().year() % 100;
            if (year > today.year() + 50)
                year -= 100;
            const QDate d(year, t.date().month(), t.date().day());
            if (!d.isValid())
                return {};
            t.setDate(d);
        }
        return t;
    }
    return {};
}

bool CheckedRecently(const QString& text, const QDate& today, const QLocale& locale) {
    const QDateTime t = ReadVersionCheck(text, locale, today);
    // A stored day later than today also counts as recent.
    return t.isValid() && t.date() >= today;
}

QString UpdateDonePanelText(const TUpdateResult& result) {
    switch (result.End) {
    case ueCurrent:
        return kNoNewVersionFound;
    case ueInstalled:
        return QString();
    case ueFailed:
        break;
    }
    if (result.NoConnection)
        return kNoWebConnection;
    return QStringLiteral("Update failed: ") + result.Outcome.UserText;
}

bool CountsAsChecked(const TUpdateResult& result) {
    return result.End != ueFailed;
}

void RecordUpdateEnd(tInfo& info, const TUpdateResult& result, const QDateTime& now,
                     const QLocale& locale) {
    if (CountsAsChecked(result))
        info.SetVariable(ivLASTVERSIONCHECK, FormatVersionCheck(now, locale));
}

QString RestartQuestion(const TUpdateResult& result) {
    return QStringLiteral(
               "Zentrivo version %1 has been installed.\nRestart Zentrivo now to use it?")
        .arg(result.Version);
}

TVersionCheck::TVersionCheck(tInfo& info, TUpdateOperations& update)
    : FInfo(info), FUpdate(update) {}

void TVersionCheck::Reset() {
    CloseCountdown = 3;
    UpdateCheckState = usIdle;
}

// After Reset or ShowResult, the first three calls return false while CloseCountdown goes 3, 2, 1,
// 0. The fourth returns true and sets the state back to idle.
bool TVersionCheck::CountDown() {
    if (CloseCountdown >= 1) {
        --CloseCountdown;
        return false;
    }
    UpdateCheckState = usIdle;
    return true;
}

TVersionCheckTick TVersionCheck::Tick() {
    TVersionCheckTick tick;
    QString stored;
    try {
        stored = FInfo.ReturnVariable(ivLASTVERSIONCHECK).toString();
    } catch (const EZentrivo&) {
        // A store that cannot be read counts as never checked; the check still ends.
    }
    // A recent check bypasses the state machine and only counts down to closing.
    if (CheckedRecently(stored, Now().date(), Locale)) {
        tick.Label = kUpdatesCheckedRecently;
        tick.Close = CountDown();
        return tick;
    }
    switch (UpdateCheckState) {
    case usIdle:
        // A build that cannot check says so instead of pretending to.
        if (const TOutcome possible = FUpdate.CheckPossible(); !possible) {
            ShowResult(tick, possible.UserText);
            break;
        }
        tick.Label = kCheckingForUpdates;
        UpdateCheckState = usCheckVersion;
        break;
    case usCheckVersion:
        // Set before CheckVersion, so its ShowResult or usDownloadUpdate overrides it.
        UpdateCheckState = usWaitResult;
        CheckVersion(tick);
        break;
    case usWaitResult:
    case usWaitDownloadUpdate:
        break;
    case usDownloadUpdate:
        UpdateCheckState = usWaitDownloadUpdate;
        // Refused when "Check for Updates" already started one; its end closes the box.
        FUpdate.DoThreadUpdate();
        break;
    case usResult:
        tick.Close = CountDown();
        break;
    }
    return tick;
}

void TVersionCheck::ShowResult(TVersionCheckTick& tick, const QString& label) {
    tick.Label = label;
    CloseCountdown = 3;
    UpdateCheckState = usResult;
}

void TVersionCheck::CheckVersion(TVersionCheckTick& tick) {
    if (!FUpdate.Connected()) {
        ShowResult(tick, kNoWebConnection);
        return;
    }
    if (FUpdate.NewVersionAvailable()) {
        tick.Label = kNewVersionFound;
        UpdateCheckState = usDownloadUpdate;
        return;
    }
    // The same words as "Check for Updates" for the same cause; only "no newer signed
    // release" counts as checked.
    const TUpdateResult& last = FUpdate.LastCheck();
    // A last check that did not fail is recast as ueCurrent, since no newer version was found. The
    // panel then shows the no-new-version text and records the check.
    const TUpdateResult end =
        last.End == ueFailed ? last : TUpdateResult{ueCurrent, last.Version, {}};
    ShowResult(tick, UpdateDonePanelText(end));
    RecordUpdateEnd(FInfo, end, Now(), Locale);
}

void TVersionCheck::UpdateDone(const TUpdateResult& result) {
    UpdateCheckState = usIdle;
    RecordUpdateEnd(FInfo, result, Now(), Locale);
}
