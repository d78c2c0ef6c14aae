/*
 * Runs the Tools page's write and wipe handlers without widgets. Each handler checks the stick
 * list's selection and the chosen source and builds the bytes to write. It then hands them to
 * WriteTarget, which readies the stick through PrepareStick, writes through WriteFileToStick and
 * shows the closing message. FLastError is cleared at the start of each handler and filled with
 * the detail of whatever refused or failed, so LastErrorDetail reflects only the latest call.
 * StickGridClick and DroppedContainerCaption give the caption and the source file the window shows
 * after a click or a drop on a stick grid.
 */
#include "usb/stick_write.h"

#include "usb/usb_messages.h"

#include <QFile>
#include <QFileInfo>

// Only references are held, so the stick list, the dialogs and the random source must outlive the
// flow.
TStickWriteFlow::TStickWriteFlow(TUsbStickList& sticks, UserDialogs& dialogs, TRandom16& random)
    : FSticks(sticks), FDialogs(dialogs), FRandom(random) {}

TStickWriteFlow::TPrepared TStickWriteFlow::PrepareStick(const TUsbTarget& target) {
    // A stick is located only when none is chosen, and its file system is refreshed when the
    // located stick is not reported as FAT32.
    if (FSticks.xUSBDrv() == TUsbClass::NoDrive) {
        FSticks.LocateFirstStick();
        if (FSticks.xUSBFat() != QLatin1String("FAT32"))
            FSticks.RefreshStickFileSystem();
    }
    // Read again after locating, because LocateFirstStick may have set the drive.
    const QString root = FSticks.xUSBDrv();
    // Without a stick the target path would fall back to a folder relative to wherever the
    // program runs.
    if (root == TUsbClass::NoDrive)
        return TPrepared::NoStick;
    // A pulled stick leaves its mount point behind on some systems; writing there would land
    // on the PC's own disk and be reported as copied.
    if (!FSticks.Usb().HasMedia(root))
        return TPrepared::StickGone;
    PrepareFamilyFolder(root, target); // a failure shows in the write that follows
    return TPrepared::Ready;
}

namespace {
// Returns false when the file cannot be opened or the read reports an error; out may then hold
// partial data.
bool ReadWholeFile(const QString& path, QByteArray& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out = f.readAll();
    return f.error() == QFileDevice::NoError;
}
} // namespace

// The checks run in a fixed order: an empty stick list, which also disables the write button; then
// no selection; then the source. Only after all of them does WriteTarget touch the stick.
TWriteOutcome TStickWriteFlow::USBWriteGBClick(const TWriteSelection& selection) {
    FLastError.clear();
    if (FSticks.Items().isEmpty()) {
        FDialogs.Message(usbtext::NoStickDetected, MsgIcon::Information);
        FSticks.DisableWriteButton();
        return TWriteOutcome::NoStickDetected;
    }
    if (FSticks.ItemIndex() < 0) {
        FDialogs.Message(usbtext::NoStickSelected, MsgIcon::Information);
        return TWriteOutcome::NoStickSelected;
    }
    const TUsbTarget target =
        SelectUsbTarget(selection.ActivePage, selection.AngleBrdVer, selection.MotherBrdVer);

    // Everything that can be refused is refused before the stick is touched.
    QByteArray content;
    // V8800 writes an image built from the container with the serial number, never the container
    // itself. The builder's error text is both shown and kept as FLastError.
    if (target.Family == stV8800) {
        QByteArray container;
        if (selection.ContainerFile.isEmpty()) {
            FDialogs.Message(usbtext::NoApplication, MsgIcon::Error);
            return TWriteOutcome::NoApplication;
        }
        if (!ReadWholeFile(selection.ContainerFile, container)) {
            FLastError = selection.ContainerFile;
            FDialogs.Message(usbtext::ContainerUnreadable + QStringLiteral("\n\r") +
                                 selection.ContainerFile,
                             MsgIcon::Error);
            return TWriteOutcome::ContainerRejected;
        }
        const TImageResult image =
            BuildV8800StickImage(container, selection.SerialNumber, FHooks, FRandom);
        if (!image.Error.isEmpty()) {
            FLastError = image.Error;
            FDialogs.Message(image.Error, MsgIcon::Error);
            return TWriteOutcome::ContainerRejected;
        }
        content = image.Image;
    } else {
        // Other families copy the source's bytes unchanged, so the source must name an existing
        // file.
        if (selection.SourceFile.isEmpty() || !QFileInfo(selection.SourceFile).isFile()) {
            FDialogs.Message(usbtext::NoApplication, MsgIcon::Error);
            return TWriteOutcome::NoApplication;
        }
        if (!ReadWholeFile(selection.SourceFile, content)) {
            FLastError = selection.SourceFile + QStringLiteral(": cannot be read");
            FDialogs.Message(usbtext::FileCopyError, MsgIcon::Error);
            return TWriteOutcome::CopyError;
        }
    }

    // Both a failed PrepareStick and a failed write report CopyError with the same copy error
    // text.
    return WriteTarget(target, content, usbtext::FileCopyError, TWriteOutcome::CopyError,
                       usbtext::FileCopied, TWriteOutcome::Copied, nullptr);
}

TWriteOutcome TStickWriteFlow::WriteTarget(const TUsbTarget& target, const QByteArray& content,
                                           const QString& failureText, TWriteOutcome failure,
                                           const QString& successText, TWriteOutcome success,
                                           QString* writtenPath) {
    // NoStick needs no error detail, because nothing was attempted. StickGone keeps the drive name
    // in FLastError for the log.
    switch (PrepareStick(target)) {
    case TPrepared::NoStick:
        FDialogs.Message(usbtext::NoStickDetected, MsgIcon::Information);
        return TWriteOutcome::NoStickDetected;
    case TPrepared::StickGone:
        FLastError = FSticks.xUSBDrv() + QStringLiteral(": the stick is no longer there");
        FDialogs.Message(failureText, MsgIcon::Error);
        return failure;
    case TPrepared::Ready:
        break;
    }
    // The path is built only after PrepareStick, so a root located there is the one written to.
    const QString path = StickPath(FSticks.xUSBDrv(), target.RelativePath);
    const TStickWriteResult written = WriteFileToStick(path, content, FSticks.xUSBDrv());
    if (!written.Ok) {
        FLastError = written.Detail;
        FDialogs.Message(failureText, MsgIcon::Error);
        return failure;
    }
    // writtenPath is set only on success; a null pointer means the caller does not want the path.
    if (writtenPath)
        *writtenPath = path;
    FDialogs.Message(successText, MsgIcon::Confirmation);
    return success;
}

// Unlike USBWriteGBClick, this handler does not check the stick list first; a missing stick is
// caught by PrepareStick inside WriteTarget.
TWriteOutcome TStickWriteFlow::WriteWipeFileGBClick(const TWriteSelection& selection,
                                                    QString& SourceFile) {
    FLastError.clear();
    const TUsbTarget target =
        SelectUsbTarget(selection.ActivePage, selection.AngleBrdVer, selection.MotherBrdVer);
    if (target.Family == stV8800) {
        FDialogs.Message(usbtext::NoWipeForV8800, MsgIcon::Information);
        return TWriteOutcome::WipeRefused;
    }
    // Fresh wipe content is drawn from FRandom on each call.
    return WriteTarget(target, WipeFileContent(FRandom), usbtext::WipeError,
                       TWriteOutcome::WipeError, usbtext::WipeCreated, TWriteOutcome::WipeCreated,
                       &SourceFile);
}

// Row 2 maps to the table's first entry. Rows below 2, rows past the table, and every V8800 row
// give nothing.
std::optional<TStickGridPick> StickGridClick(tSystem family, int pcbVersion, int row,
                                             const QString& stickRoot) {
    const auto table = ApplicationTable(family, pcbVersion);
    const int pos = row - 2;
    if (family == stV8800 || pos < 0 || size_t(pos) >= table.size())
        return std::nullopt;
    const tAppEntry& e = table[size_t(pos)];
    // The new source lies on the stick, under the family's PC folder name and the entry's file
    // name.
    return TStickGridPick{QStringLiteral("Selected - ") + QString::fromUtf8(e.Description) +
                              QStringLiteral(" from USB Stick"),
                          StickPath(stickRoot, PCFolderNames(family) + QLatin1Char('/') +
                                                   QString::fromUtf8(e.FileName))};
}

// The dropped file's name is placed between the same prefix the grid click uses and a marker.
QString DroppedContainerCaption(const QString& fileName) {
    return QStringLiteral("Selected - ") + fileName + QStringLiteral(" [dropped]");
}
