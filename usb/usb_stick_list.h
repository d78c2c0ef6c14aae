#pragma once

#include "platform/outcome.h"
#include "usb/usb_class.h"

#include <QString>
#include <QStringList>
#include <functional>

// State of the delayed file system read after a USB arrival.
enum tUSBDriveReadPhase { ClrIdle = 0, WaitReadFAT = 1, ReadFAT = 2, ReadDrv = 3 };

// The stick detection without widgets: the list of sticks, the chosen stick, the write
// action's caption and enabled state, and the phases of the one-second delayed file system
// read. A window shows the observable state after each call (or in OnChanged) and the
// notices (OnNotice) as information boxes.
class TUsbStickList {
public:
    explicit TUsbStickList(TUsbClass& usb);

    // Start-up: list filled once (a single stick chosen), timer enabled in ClrIdle.
    void Start();

    void StickArrived();
    void StickRemoved();
    void ChooseStick(int itemIndex);
    // One second of the delayed file system read.
    void Tick();
    void EnableWrite(); // the user's override: write even without a chosen stick
    void DisableWrite();

    // The stick an application write goes to: a failure when none is listed (which also
    // disables writing) or none is chosen.
    TOutcome CheckStickChosen();

    void RefreshStickFileSystem();
    void LocateFirstStick();
    QString GetHardDiskPartitionType(const QString& drive);
    void RefillStickList();

    // Observable state.
    const QStringList& Items() const { return FItems; } // USBStickRG items
    int ItemIndex() const { return FItemIndex; }        // -1: none selected
    const QStringList& ADriveList() const { return FADriveList; }
    const QString& xUSBDrv() const { return FxUSBDrv; } // root, or "-"
    const QString& xUSBFat() const { return FxUSBFat; }
    // The chosen stick's volume label as the list shows it (read when the list was filled:
    // a stick pulled since is still named as the user saw it).
    QString ChosenLabel() const;
    bool USBAttached() const { return FUSBAttached; }
    tUSBDriveReadPhase USBDriveReadPhase() const { return FPhase; }
    bool TimerEnabled() const { return FTimerEnabled; }
    bool WriteEnabled() const { return FWriteEnabled; }
    const QString& WriteCaption() const { return FWriteCaption; }
    qint64 ChosenDiskSize() const { return FUsb.DiskSize(FxUSBDrv); }
    TUsbClass& Usb() { return FUsb; }

    // Called after every change of the state above.
    std::function<void()> OnChanged;
    // What the detection tells the user along the way ("Testing E:\ Type is FAT32").
    std::function<void(const QString& text)> OnNotice;

private:
    void Notify();
    void Tell(const QString& text);
    void SetCaptionByFat(bool otherCaption);

    TUsbClass& FUsb;
    QStringList FADriveList;
    QStringList FItems;
    QStringList FLabels; // per FADriveList entry
    int FItemIndex = -1;
    QString FxUSBDrv = TUsbClass::NoDrive;
    QString FxUSBFat;
    bool FUSBAttached = false;
    tUSBDriveReadPhase FPhase = ClrIdle;
    bool FTimerEnabled = true;
    bool FWriteEnabled = false;
    QString FWriteCaption;
};
