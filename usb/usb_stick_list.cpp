/*
 * Keeps the stick list a window shows in step with the drives the watcher reports. Each refill
 * rebuilds the roots, labels and shown items, keeps an earlier choice while its root is still
 * listed, and picks a lone stick with a size by itself. An arrival starts a timer-driven phase
 * sequence that reads the file system on a later tick and sets the write caption from it. Every
 * change of observable state ends in Notify and every message goes through Tell; both do nothing
 * when no callback is set.
 */
#include "usb/usb_stick_list.h"

#include "usb/usb_messages.h"

#include <QDir>

namespace {
QString Shown(const QString& root) {
    return QDir::toNativeSeparators(root);
}
} // namespace

TUsbStickList::TUsbStickList(TUsbClass& usb) : FUsb(usb), FWriteCaption(usbtext::WriteToUsbStick) {}

void TUsbStickList::Tell(const QString& text) {
    if (OnNotice)
        OnNotice(text);
}

TOutcome TUsbStickList::CheckStickChosen() {
    // An empty list also turns writing off, undoing any earlier EnableWrite.
    if (FItems.isEmpty()) {
        DisableWrite();
        return TOutcome::Failure(usbtext::NoStickDetected);
    }
    if (FItemIndex < 0)
        return TOutcome::Failure(usbtext::NoStickSelected);
    return TOutcome::Success();
}

QString TUsbStickList::ChosenLabel() const {
    // FLabels runs parallel to FADriveList, so the label is found at the chosen root's index. A
    // root that is no longer listed gives an empty label.
    const qsizetype i = FADriveList.indexOf(FxUSBDrv);
    return i >= 0 && i < FLabels.size() ? FLabels[i] : QString();
}

void TUsbStickList::Notify() {
    if (OnChanged)
        OnChanged();
}

void TUsbStickList::Start() {
    FxUSBDrv = TUsbClass::NoDrive;
    FPhase = ClrIdle;
    FTimerEnabled = true;
    FItems.clear();
    FItemIndex = -1;
    FWriteEnabled = false;
    RefillStickList();
}

void TUsbStickList::RefillStickList() {
    // Another device coming or going must not drop the stick the user chose.
    const QString chosen = FItemIndex >= 0 ? FxUSBDrv : QString();
    const bool writeEnabled = FWriteEnabled;
    // Clear first, so a failing drive query leaves an empty list rather than a stale one.
    FItems.clear();
    FItemIndex = -1;
    FWriteEnabled = false;
    FADriveList.clear();
    FLabels.clear();
    // This first Notify lets observers see the emptied list before the drive query runs.
    Notify();
    FUsb.GetDiskDrives(FADriveList);
    for (const QString& root : FADriveList) {
        FLabels << FUsb.GetVolumeName(root);
        FItems << Shown(root) + QStringLiteral(" - ") + FLabels.last();
    }
    // The choice is looked up by root, not by its old index, so a stick listed ahead of the chosen
    // one only shifts its index. For example, a chosen "F:/" at index 0 becomes index 1 when "E:/"
    // is listed before it.
    const int kept = chosen.isEmpty() ? -1 : int(FADriveList.indexOf(chosen));
    if (kept >= 0) {
        FItemIndex = kept;
        FWriteEnabled = writeEnabled;
    } else if (!chosen.isEmpty()) {
        // The chosen stick is gone: its root is reset, and writing stays off from the clearing
        // above.
        FxUSBDrv = TUsbClass::NoDrive;
    }
    // With one stick there is nothing to choose: it is chosen and shown so.
    if (FItemIndex < 0 && FADriveList.size() == 1 && FUsb.DiskSize(FADriveList[0]) > 0) {
        FItemIndex = 0;
        FxUSBDrv = FADriveList[0];
        FWriteEnabled = true;
    }
    Notify();
}

void TUsbStickList::StickArrived() {
    FPhase = WaitReadFAT;
    FTimerEnabled = true;
    FUSBAttached = true;
    RefillStickList();
}

void TUsbStickList::StickRemoved() {
    FUSBAttached = false;
    FItems.clear();
    if (FItemIndex < 0) // a chosen stick that is still there stays chosen (RefillStickList)
        FxUSBDrv = TUsbClass::NoDrive;
    // The caption falls back to the generic text until a later ReadFAT tick sets it again.
    FWriteCaption = usbtext::WriteToUsbStick;
    RefillStickList();
}

void TUsbStickList::ChooseStick(int itemIndex) {
    // An out-of-range index is ignored and leaves the choice and the write state unchanged.
    if (itemIndex < 0 || itemIndex >= FADriveList.size())
        return;
    FItemIndex = itemIndex;
    FxUSBDrv = FADriveList[itemIndex];
    FWriteEnabled = true;
    Notify();
}

void TUsbStickList::EnableWrite() {
    FWriteEnabled = true;
    Notify();
}

void TUsbStickList::DisableWrite() {
    FWriteEnabled = false;
    Notify();
}

// With otherCaption false (from RefreshStickFileSystem), a non-FAT file system leaves the caption
// as it was. The ReadFAT tick passes true, which shows the other caption.
void TUsbStickList::SetCaptionByFat(bool otherCaption) {
    if (FxUSBFat == QLatin1String("FAT32"))
        FWriteCaption = usbtext::WriteToFat32;
    else if (FxUSBFat == QLatin1String("FAT16"))
        FWriteCaption = usbtext::WriteToFat16;
    else if (otherCaption)
        FWriteCaption = usbtext::WriteToOther;
}

void TUsbStickList::Tick() {
    switch (FPhase) {
    case ClrIdle:
        // Reaching ClrIdle stops the timer; StickArrived restarts it at WaitReadFAT.
        FTimerEnabled = false;
        break;
    case WaitReadFAT:
        // This phase only waits, so after an arrival the file system is read on the second tick,
        // not the first.
        FPhase = ReadFAT;
        break;
    case ReadFAT:
        RefreshStickFileSystem();
        SetCaptionByFat(true);
        RefillStickList();
        FPhase = ReadDrv;
        break;
    case ReadDrv:
        // ReadDrv repeats every tick until the chosen stick reports a size; the next tick then
        // finds ClrIdle and stops the timer.
        if (FxUSBDrv != TUsbClass::NoDrive && ChosenDiskSize() > 0)
            FPhase = ClrIdle;
        break;
    }
    Notify();
}

void TUsbStickList::RefreshStickFileSystem() {
    // Without a chosen stick that has a size, nothing is read and FxUSBFat keeps its previous
    // value.
    if (FxUSBDrv == TUsbClass::NoDrive || ChosenDiskSize() <= 0)
        return;
    FxUSBFat = GetHardDiskPartitionType(FxUSBDrv);
    SetCaptionByFat(false);
    Notify();
}

QString TUsbStickList::GetHardDiskPartitionType(const QString& drive) {
    const QString name = FUsb.FileSystemName(drive);
    Tell(QStringLiteral("Testing ") + Shown(drive) + QStringLiteral(" Type is ") + name);
    return name;
}

void TUsbStickList::LocateFirstStick() {
    FxUSBDrv = FUsb.GetFirstDiskDrive();
    Notify();
    const QString lfcr = QStringLiteral("\n\r");
    const QString drive = Shown(FxUSBDrv);
    const qint64 size = ChosenDiskSize();
    Tell(QStringLiteral("CheckStickDrive #0 ") + drive + QStringLiteral(" is now found ") + lfcr +
         QStringLiteral("Of type ") + FxUSBFat + lfcr + QStringLiteral("Size ") +
         QString::number(size));
    // The #0 message is always given, even when no stick was found. The #1 and #2 messages are
    // given only for a found stick with a size above 0.
    if (FxUSBDrv == TUsbClass::NoDrive || size <= 0)
        return;
    const QString rest =
        drive + QStringLiteral(" is now found ") + lfcr + QStringLiteral("Of type ") + FxUSBFat;
    Tell(QStringLiteral("CheckStickDrive #1 ") + rest);
    Tell(QStringLiteral("CheckStickDrive #2 ") + rest);
}
