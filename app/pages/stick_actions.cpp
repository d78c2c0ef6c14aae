#include "app/pages/stick_actions.h"

#include "core/error_log.h"
#include "platform/errors.h"
#include "platform/user_dialogs.h"
#include "usb/usb_class.h"
#include "usb/usb_stick_list.h"

namespace {
TStickWriteReport Shown(UserDialogs& dialogs, const TStickWriteReport& report,
                        const QString& errorLogPath) {
    ShowStickReport(dialogs, report);
    if (!report.Ok && !report.LogDetail.isEmpty() && !errorLogPath.isEmpty())
        LogError(EInOutError(report.LogDetail), errorLogPath);
    return report;
}
} // namespace

void ShowStickReport(UserDialogs& dialogs, const TStickWriteReport& report) {
    MsgIcon icon = MsgIcon::Error;
    switch (report.Kind) {
    case TWriteOutcome::Copied:
    case TWriteOutcome::WipeCreated:
        icon = MsgIcon::Confirmation;
        break;
    case TWriteOutcome::NoStickDetected:
    case TWriteOutcome::NoStickSelected:
    case TWriteOutcome::WipeRefused:
        icon = MsgIcon::Information;
        break;
    default:
        break;
    }
    dialogs.Message(report.UserText, icon);
}

TStickWriteReport WriteApplicationToStick(TUsbStickList& sticks, TStickWriter& writer,
                                          UserDialogs& dialogs, TStickWriteRequest request,
                                          const QString& errorLogPath) {
    const TOutcome chosen = sticks.CheckStickChosen();
    if (!chosen) {
        const TWriteOutcome kind = sticks.Items().isEmpty() ? TWriteOutcome::NoStickDetected
                                                            : TWriteOutcome::NoStickSelected;
        return Shown(dialogs, TStickWriteReport::Make(kind, chosen.UserText), errorLogPath);
    }
    request.StickRoot = sticks.xUSBDrv();
    return Shown(dialogs, writer.WriteApplication(request), errorLogPath);
}

TStickWriteReport WriteWipeFileToStick(TUsbStickList& sticks, TStickWriter& writer,
                                       UserDialogs& dialogs, TStickWriteRequest request,
                                       const QString& errorLogPath) {
    request.StickRoot = sticks.xUSBDrv();
    return Shown(dialogs, writer.WriteWipeFile(request), errorLogPath);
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

TStickWriter MakeWindowStickWriter(TUsbStickList& sticks, tDFUFile& converter, TRandom16& random) {
    return TStickWriter(
        converter, random, [&sticks] { return sticks.StickForWrite(); },
        [&sticks](const QString& root) { return sticks.Usb().HasMedia(root); });
}
