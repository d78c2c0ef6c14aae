/*
 * Takes a stick write from request to shown result: a check that a stick is chosen (and, for a
 * wipe, the user's consent), one call of the writer, then the report box, the error log and a
 * refreshed stick list. The Begin functions return either a report that ends the write there or a
 * TStickJob whose request has StickRoot filled in from the chosen stick. RunStickJob only calls
 * the writer, while Begin and End use the dialogs and the stick list. WriteApplicationToStick and
 * WriteWipeFileToStick run all three steps in one go through WriteNow.
 */
#include "app/pages/stick_actions.h"

#include "app/pages/write_plan.h"
#include "core/error_log.h"
#include "core/job_runner.h"
#include "platform/errors.h"
#include "platform/user_dialogs.h"
#include "usb/usb_class.h"
#include "usb/usb_stick_list.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Logs only a failed report that has a LogDetail, and only when a log path is set. The report
// comes back unchanged so a caller can show it and return it in one expression.
TStickWriteReport Shown(TUserDialogs& dialogs, const TStickWriteReport& report,
                        const QString& errorLogPath) {
    ShowStickReport(dialogs, report);
    if (!report.Ok && !report.LogDetail.isEmpty() && !errorLogPath.isEmpty())
        LogError(EInOutError(report.LogDetail), errorLogPath);
    return report;
}

// A write that failed on the stick may have failed because the stick is gone: the list
// is read again at once, so a pulled stick is neither listed nor chosen any longer.
void ForgetPulledStick(TUsbStickList& sticks, const TStickWriteReport& report) {
    // Refusals, a declined wipe and a cancel leave the list as it is, since none of them touched
    // the stick.
    if (report.Kind == TWriteOutcome::CopyError || report.Kind == TWriteOutcome::WipeError)
        sticks.RefillStickList();
}

// Writing needs a stick the user chose (or the only one there, chosen for them).
std::optional<TStickWriteReport> RefuseWithoutChosenStick(TUsbStickList& sticks) {
    // A TOutcome that tests false means no stick is chosen; its UserText already says why, and it
    // becomes the report's text.
    const TOutcome chosen = sticks.CheckStickChosen();
    if (chosen)
        return std::nullopt;
    // An empty list means no stick is plugged in at all; otherwise sticks exist but none is
    // chosen.
    const TWriteOutcome kind =
        sticks.Items().isEmpty() ? TWriteOutcome::NoStickDetected : TWriteOutcome::NoStickSelected;
    return TStickWriteReport::Make(kind, chosen.UserText);
}
} // namespace

void ShowStickReport(TUserDialogs& dialogs, const TStickWriteReport& report) {
    // Error is the default, so any outcome not listed below, including every failure kind, gets
    // the error icon.
    TMsgIcon icon = TMsgIcon::Error;
    switch (report.Kind) {
    case TWriteOutcome::Copied:
    case TWriteOutcome::WipeCreated:
    case TWriteOutcome::NoStickDetected:
    case TWriteOutcome::NoStickSelected:
    case TWriteOutcome::WipeRefused:
    case TWriteOutcome::Cancelled:
        icon = TMsgIcon::Information;
        break;
    default:
        break;
    }
    dialogs.Message(report.UserText, icon);
}

TStickJobStart BeginApplicationWrite(TUsbStickList& sticks, TUserDialogs& dialogs,
                                     TStickWriteRequest request, const QString& errorLogPath) {
    // The refusal is shown here, so the caller gets back a report that was already displayed.
    if (const auto refused = RefuseWithoutChosenStick(sticks))
        return Shown(dialogs, *refused, errorLogPath);
    // The root always comes from the chosen stick, replacing whatever the request carried.
    request.StickRoot = sticks.xUSBDrv();
    return TStickJob{false, request, sticks.ChosenLabel()};
}

TStickJobStart BeginWipeFileWrite(TUsbStickList& sticks, TUserDialogs& dialogs,
                                  TStickWriteRequest request, const QString& errorLogPath) {
    // This job skips the stick check and the question, and carries no StickRoot and an empty
    // label.
    if (request.Family == stV8800) // the writer refuses it, and records that
        return TStickJob{true, request, QString()};
    if (const auto refused = RefuseWithoutChosenStick(sticks))
        return Shown(dialogs, *refused, errorLogPath);
    request.StickRoot = sticks.xUSBDrv();
    const TUsbTarget target = UsbTargetFor(request.Family, request.PcbVersion);
    // The wipe destroys what the board would load: the user confirms, told what it is.
    const QString stick = StickName(request.StickRoot, sticks.ChosenLabel());
    const QString shownTarget = QDir::toNativeSeparators(target.RelativePath);
    const QString question =
        QFileInfo::exists(StickPath(request.StickRoot, target.RelativePath))
            ? QStringLiteral("Replace %1 on %2 with a wipe file?").arg(shownTarget, stick)
            : QStringLiteral("Write a wipe file as %1 on %2?").arg(shownTarget, stick);
    // Any answer but Yes ends the write with WipeDeclined and empty text; WriteNow returns that
    // report without showing a box.
    if (dialogs.Message(question, TMsgIcon::Confirmation, TMsgButtons::YesNo) != TMsgResult::Yes)
        return TStickWriteReport::Make(TWriteOutcome::WipeDeclined, QString());
    // The label is taken now, so the end text names the stick as it was chosen even if the list
    // changes during the write.
    return TStickJob{true, request, sticks.ChosenLabel()};
}

TStickWriteReport RunStickJob(TStickWriter& writer, const TStickJob& job,
                              const TStickWriteProgress& progress) {
    return job.Wipe ? writer.WriteWipeFile(job.Request, progress)
                    : writer.WriteApplication(job.Request, progress);
}

TStickWriteReport EndStickJob(TUsbStickList& sticks, TUserDialogs& dialogs, const TStickJob& job,
                              TStickWriteReport report, const QString& errorLogPath) {
    const TStickWriteRequest& request = job.Request;
    const TUsbTarget target = UsbTargetFor(request.Family, request.PcbVersion);
    // Which file went where, on the line after "File Copied to USB Stick".
    if (report && !job.Wipe)
        report.UserText += QLatin1Char('\n') + WrittenLine(request.SourceFile, request.StickRoot,
                                                           job.StickLabel, target.RelativePath);
    if (report && job.Wipe)
        report.UserText += QLatin1Char('\n') + StickName(request.StickRoot, job.StickLabel) +
                           QStringLiteral(", ") + QDir::toNativeSeparators(target.RelativePath);
    // The box comes before the list is reread, so its text still names the stick that was written
    // to.
    Shown(dialogs, report, errorLogPath);
    ForgetPulledStick(sticks, report);
    return report;
}

namespace {
TStickWriteReport WriteNow(TUsbStickList& sticks, TStickWriter& writer, TUserDialogs& dialogs,
                           TStickJobStart start, const QString& errorLogPath) {
    // A start that already holds a report was handled by Begin, so it is returned without running
    // the writer or showing anything again.
    if (auto* ended = std::get_if<TStickWriteReport>(&start))
        return *ended;
    const TStickJob& job = std::get<TStickJob>(start);
    // The write runs on the calling thread with the default, empty progress.
    return EndStickJob(sticks, dialogs, job, RunStickJob(writer, job), errorLogPath);
}
} // namespace

TStickWriteReport WriteApplicationToStick(TUsbStickList& sticks, TStickWriter& writer,
                                          TUserDialogs& dialogs, TStickWriteRequest request,
                                          const QString& errorLogPath) {
    return WriteNow(sticks, writer, dialogs,
                    BeginApplicationWrite(sticks, dialogs, std::move(request), errorLogPath),
                    errorLogPath);
}

TStickWriteReport WriteWipeFileToStick(TUsbStickList& sticks, TStickWriter& writer,
                                       TUserDialogs& dialogs, TStickWriteRequest request,
                                       const QString& errorLogPath) {
    return WriteNow(sticks, writer, dialogs,
                    BeginWipeFileWrite(sticks, dialogs, std::move(request), errorLogPath),
                    errorLogPath);
}

std::optional<TStickGridPick> StickGridClick(tSystem family, int pcbVersion, int row,
                                             const QString& stickRoot) {
    // Rows 0 and 1 of the grid are its headers.
    const std::optional<TStickApplication> app =
        StickApplicationFile(family, pcbVersion, row - 2, stickRoot);
    if (!app)
        return std::nullopt;
    return TStickGridPick{QStringLiteral("Selected - ") + app->Description +
                              QStringLiteral(" from USB Stick"),
                          app->Path};
}

QString DroppedContainerCaption(const QString& fileName) {
    return QStringLiteral("Selected - ") + fileName + QStringLiteral(" [dropped]");
}

TStickWriter MakeWindowStickWriter(TUsbStickList& sticks, tDFUFile& converter, TRandom16& random,
                                   TJobRunner* jobs) {
    // No stick locator: the window writes only to the stick the user chose. The watcher
    // belongs to the window's thread; a write on a worker asks it there.
    return TStickWriter(converter, random, {}, [&sticks, jobs](const QString& root) {
        // Without a runner, the media check runs directly on the writer's own thread.
        if (!jobs)
            return sticks.Usb().HasMedia(root);
        bool has = true; // cancelled before the window asked: the write stops on its own
        jobs->RunOnOwnerThread([&] { has = sticks.Usb().HasMedia(root); });
        return has;
    });
}
