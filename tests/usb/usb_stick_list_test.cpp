/*
 * Drives the USB stick list through StickWorld, which supplies folder-backed fake drives, a
 * monitor that fires arrival and removal events, and a recorder of the dialogs shown. Wire
 * connects the world to the list, and Start must run first. The tests step the list's timer by
 * hand with Tick and watch the read phase move from ClrIdle through WaitReadFAT, ReadFAT and
 * ReadDrv and back. After each step they check the items, the chosen stick, the write caption and
 * the messages.
 */
#include "support/quoted_texts.h"
#include "usb/stick_world.h"

#include "usb/usb_messages.h"

namespace {

// With no sticks the list is empty, writing is off and the drive reads "-". The timer runs after
// Start, but the first tick in ClrIdle switches it off, and no message appears.
TEST(StickList, StartUpWithoutSticks) {
    StickWorld w;
    w.Sticks.Start();
    EXPECT_TRUE(w.Sticks.Items().isEmpty());
    EXPECT_FALSE(w.Sticks.WriteEnabled());
    EXPECT_EQ(w.Sticks.WriteCaption(), quoted::WriteToUsbStick);
    EXPECT_EQ(w.Sticks.xUSBDrv(), QStringLiteral("-"));
    EXPECT_TRUE(w.Sticks.TimerEnabled());
    EXPECT_EQ(w.Sticks.USBDriveReadPhase(), ClrIdle);
    w.Sticks.Tick(); // the first tick switches the timer off
    EXPECT_FALSE(w.Sticks.TimerEnabled());
    EXPECT_TRUE(w.Dialogs.Messages.isEmpty());
}

// Trace: the arrival of two sticks sets WaitReadFAT and lists both as "path - label", but chooses
// neither. Tick one gives ReadFAT. Tick two gives ReadDrv without reading anything, since nothing
// is chosen, and later ticks stay in ReadDrv. Once stick 0 is chosen, one tick returns to ClrIdle
// and the next one stops the timer.
TEST(StickList, ArrivalReadsTheFileSystemOnTheSecondTickAndStopsOnceAStickIsChosen) {
    StickWorld w;
    w.Wire();
    w.Sticks.Start();
    // This tick stops the timer that Start switched on, so the arrival below is what turns it on
    // again.
    w.Sticks.Tick();
    int changes = 0;
    // The counter is hooked only now, so only changes caused by the arrival are counted.
    w.Sticks.OnChanged = [&] { ++changes; };

    // Two sticks: nothing is chosen for the user.
    const QString root = w.AddStick("e", "BOARDS", "FAT32");
    const QString spare = w.AddStick("f", "SPARE", "FAT32");
    w.Monitor.Fire(TUsbChange::Arrival);
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(w.Sticks.USBAttached());
    EXPECT_TRUE(w.Sticks.TimerEnabled());
    EXPECT_EQ(w.Sticks.USBDriveReadPhase(), WaitReadFAT);
    EXPECT_EQ(w.Sticks.Items(), QStringList({QDir::toNativeSeparators(root) + " - BOARDS",
                                             QDir::toNativeSeparators(spare) + " - SPARE"}));
    // With more than one stick the index stays -1 and writing stays off until the user picks one.
    EXPECT_EQ(w.Sticks.ItemIndex(), -1);
    EXPECT_FALSE(w.Sticks.WriteEnabled());

    w.Sticks.Tick();
    EXPECT_EQ(w.Sticks.USBDriveReadPhase(), ReadFAT);
    w.Sticks.Tick();
    // No stick chosen yet: nothing is read, and the caption says so with its underscore.
    EXPECT_EQ(w.Sticks.USBDriveReadPhase(), ReadDrv);
    EXPECT_TRUE(w.Dialogs.Messages.isEmpty());
    EXPECT_EQ(w.Sticks.WriteCaption(), quoted::WriteToOther);
    w.Sticks.Tick();
    EXPECT_EQ(w.Sticks.USBDriveReadPhase(), ReadDrv); // keeps waiting for a chosen stick
    EXPECT_TRUE(w.Sticks.TimerEnabled());

    w.Sticks.ChooseStick(0);
    EXPECT_EQ(w.Sticks.xUSBDrv(), root);
    EXPECT_TRUE(w.Sticks.WriteEnabled());
    w.Sticks.Tick();
    EXPECT_EQ(w.Sticks.USBDriveReadPhase(), ClrIdle);
    EXPECT_TRUE(w.Sticks.TimerEnabled());
    w.Sticks.Tick();
    EXPECT_FALSE(w.Sticks.TimerEnabled());
}

// For each file system the chosen stick A holds, the arrival of a second stick runs a read through
// two ticks. xUSBFat takes A's type and the caption follows it: FAT32 and FAT16 have their own
// captions, while NTFS falls to the generic one. Exactly one information message reports the test,
// and A stays chosen.
TEST(StickList, SecondArrivalReadsTheChosenSticksFileSystem) {
    struct Case {
        const char* Fs;
        QString Caption;
    };
    for (const Case& c : {Case{"FAT32", quoted::WriteToFat32}, Case{"FAT16", quoted::WriteToFat16},
                          Case{"NTFS", quoted::WriteToOther}}) {
        StickWorld w;
        w.Wire();
        w.Sticks.Start();
        const QString root = w.AddStick("e", "A", QString::fromLatin1(c.Fs));
        // The items are filled without an arrival event, so ChooseStick(0) has an item to pick
        // before the second stick appears.
        w.Sticks.RefillStickList();
        w.Sticks.ChooseStick(0);
        w.AddStick("f", "B");
        w.Monitor.Fire(TUsbChange::Arrival);
        // Two ticks take WaitReadFAT to ReadFAT and then to the read of the chosen stick.
        for (int i = 0; i < 2; ++i)
            w.Sticks.Tick();
        EXPECT_EQ(w.Sticks.xUSBFat(), QString::fromLatin1(c.Fs));
        EXPECT_EQ(w.Sticks.WriteCaption(), c.Caption) << c.Fs;
        ASSERT_EQ(w.Dialogs.Messages.size(), 1) << c.Fs;
        EXPECT_EQ(w.Dialogs.Messages[0].Text, "Testing " + QDir::toNativeSeparators(root) +
                                                  " Type is " + QString::fromLatin1(c.Fs));
        EXPECT_EQ(w.Dialogs.Messages[0].Icon, TMsgIcon::Information);
        EXPECT_EQ(w.Sticks.Items().size(), 2);
        // The chosen stick has media: one more tick ends the wait.
        w.Sticks.Tick();
        EXPECT_EQ(w.Sticks.USBDriveReadPhase(), ClrIdle);
    }
}

// Passing -1 as the last AddStick argument gives a drive without media, whose item has an empty
// label after the dash. With it chosen, the phase stays in ReadDrv through four ticks, the timer
// keeps running and no message is shown.
TEST(StickList, ChosenStickWithoutMediaKeepsTheTimerWaiting) {
    StickWorld w;
    w.Wire();
    w.Sticks.Start();
    w.AddStick("reader", "", "", -1);
    w.Monitor.Fire(TUsbChange::Arrival);
    EXPECT_EQ(w.Sticks.Items(),
              QStringList({QDir::toNativeSeparators(w.Temp.filePath("reader")) + " - "}));
    w.Sticks.ChooseStick(0);
    for (int i = 0; i < 4; ++i)
        w.Sticks.Tick();
    EXPECT_EQ(w.Sticks.USBDriveReadPhase(), ReadDrv);
    EXPECT_TRUE(w.Sticks.TimerEnabled());
    EXPECT_TRUE(w.Dialogs.Messages.isEmpty()); // nothing read from a drive without media
}

// A removal refills the list from the drives that remain. The pulled stick, which was chosen, is
// forgotten, the one remaining stick is chosen for the user, and the caption falls back to the
// generic text. The read phase is left exactly as it was.
TEST(StickList, RemovalForgetsTheChosenStick) {
    StickWorld w;
    w.Wire();
    w.Sticks.Start();
    const QString e = w.AddStick("e", "A", "FAT32");
    const QString f = w.AddStick("f", "B", "FAT32");
    w.Monitor.Fire(TUsbChange::Arrival);
    w.Sticks.ChooseStick(1);
    // The chosen stick's file system is read at once rather than through ticks, so the caption is
    // the FAT32 one before the removal.
    w.Sticks.RefreshStickFileSystem();
    EXPECT_EQ(w.Sticks.WriteCaption(), quoted::WriteToFat32);
    const tUSBDriveReadPhase phase = w.Sticks.USBDriveReadPhase();

    w.Drives.Remove(f);
    w.Monitor.Fire(TUsbChange::Removal);
    EXPECT_FALSE(w.Sticks.USBAttached());
    EXPECT_EQ(w.Sticks.WriteCaption(), quoted::WriteToUsbStick);
    EXPECT_EQ(w.Sticks.Items().size(), 1);
    // The one stick left is chosen, the pulled one forgotten.
    EXPECT_EQ(w.Sticks.xUSBDrv(), e);
    EXPECT_EQ(w.Sticks.ItemIndex(), 0);
    EXPECT_TRUE(w.Sticks.WriteEnabled());
    EXPECT_EQ(w.Sticks.USBDriveReadPhase(), phase); // a removal leaves the timer alone
    // A click on an item that is no longer there changes nothing.
    w.Sticks.ChooseStick(1);
    EXPECT_EQ(w.Sticks.xUSBDrv(), e);
    // The last one pulled: nothing is chosen.
    w.Drives.Remove(e);
    w.Monitor.Fire(TUsbChange::Removal);
    EXPECT_EQ(w.Sticks.xUSBDrv(), QStringLiteral("-"));
    EXPECT_EQ(w.Sticks.ItemIndex(), -1);
    EXPECT_FALSE(w.Sticks.WriteEnabled());
}

// With no stick, one #0 message shows an empty drive and size -1. With a stick, three messages
// numbered #0 to #2 name it, and only the first gives its size. The media-less reader added first
// is passed over, so e is the one found. Each message uses the information icon.
TEST(StickList, LocateFirstStickMessages) {
    StickWorld w;
    w.Sticks.Start();
    w.Sticks.LocateFirstStick();
    EXPECT_EQ(w.Sticks.xUSBDrv(), QStringLiteral("-"));
    EXPECT_EQ(w.Dialogs.Texts(),
              QStringList({"CheckStickDrive #0 - is now found \n\rOf type \n\rSize -1"}));

    w.Dialogs.Messages.clear();
    w.AddStick("reader", "", "", -1);
    const QString root = w.AddStick("e", "A", "FAT32", 8000000000);
    w.Sticks.LocateFirstStick();
    const QString shown = QDir::toNativeSeparators(root);
    EXPECT_EQ(w.Sticks.xUSBDrv(), root);
    EXPECT_EQ(w.Dialogs.Texts(),
              QStringList(
                  {"CheckStickDrive #0 " + shown + " is now found \n\rOf type \n\rSize 8000000000",
                   "CheckStickDrive #1 " + shown + " is now found \n\rOf type ",
                   "CheckStickDrive #2 " + shown + " is now found \n\rOf type "}));
    for (const auto& m : w.Dialogs.Messages)
        EXPECT_EQ(m.Icon, TMsgIcon::Information);
}

} // namespace
