// "Eject": the chosen stick leaves the list once ejected, and stays when the system refuses.
#include "app/pages/stick_eject_flow.h"
#include "support/scripted_dialogs.h"
#include "support/usb_fakes.h"
#include "usb/usb_class.h"
#include "usb/usb_stick_list.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Two sticks, "e" and "f", backed by folders; a monitor that fires only when told to; and Asked,
// which records every root an eject was requested for.
struct EjectWorld {
    QTemporaryDir Temp;
    FolderDriveProvider Drives;
    ManualDeviceMonitor Monitor;
    TUsbClass Usb{Drives, Monitor};
    TUsbStickList Sticks{Usb};
    ScriptedDialogs Dialogs;
    QStringList Asked;

    EjectWorld() {
        for (const char* name : {"e", "f"}) {
            const QString root = Temp.filePath(name);
            QDir().mkpath(root);
            Drives.Insert({root, QStringLiteral("STICK"), QStringLiteral("FAT32"), 1 << 20});
        }
        // Started after both inserts, so the first listing holds both sticks.
        Sticks.Start();
    }
    // The system's answer: ejected (gone from the drives) or refused with its reason.
    TEjectStick Eject(bool refuse) {
        // The lambda captures this, so the world must outlive the TEjectStick it returns.
        return [this, refuse](const QString& root) {
            Asked << root;
            if (refuse)
                return TOutcome::Failure(
                    QStringLiteral("The stick could not be ejected (unmount): Error unmounting "
                                   "/dev/sdz1: target is busy"),
                    QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"));
            // Success removes the drive just as a real eject does; the list only drops sticks that
            // have left the drives.
            Drives.Remove(root);
            return TOutcome::Success();
        };
    }
};

TEST(EjectFlow, EjectedStickLeavesTheList) {
    EjectWorld w;
    // Index 1 is "f", the second folder; afterwards only "e" remains.
    w.Sticks.ChooseStick(1);
    const QString chosen = w.Sticks.xUSBDrv();
    ASSERT_TRUE(EjectChosenStick(w.Sticks, w.Dialogs, w.Eject(false), w.Temp.filePath("log")));
    EXPECT_EQ(w.Asked, QStringList{chosen});
    EXPECT_EQ(w.Sticks.ADriveList(), QStringList{w.Temp.filePath("e")});
    // The ejected stick is forgotten; the one left is the only one, so it is chosen.
    EXPECT_EQ(w.Sticks.xUSBDrv(), w.Temp.filePath("e"));
    EXPECT_EQ(w.Dialogs.Texts(), QStringList{ejecttext::Ejected(chosen)});
    // The log path is written only on failure, so it must not exist after a successful eject.
    EXPECT_FALSE(QFileInfo::exists(w.Temp.filePath("log")));
}

TEST(EjectFlow, RefusalIsShownWithTheSystemsReasonAndTheStickStays) {
    EjectWorld w;
    // Index 0 is "e", which a refusal must leave chosen.
    w.Sticks.ChooseStick(0);
    const QStringList before = w.Sticks.ADriveList();
    EXPECT_FALSE(EjectChosenStick(w.Sticks, w.Dialogs, w.Eject(true), w.Temp.filePath("log")));
    EXPECT_EQ(w.Sticks.ADriveList(), before);
    EXPECT_EQ(w.Sticks.xUSBDrv(), w.Temp.filePath("e"));
    ASSERT_EQ(w.Dialogs.Messages.size(), 1);
    EXPECT_EQ(w.Dialogs.Messages[0].Icon, TMsgIcon::Error);
    EXPECT_TRUE(w.Dialogs.Messages[0].Text.contains("target is busy"));
    EXPECT_TRUE(QFileInfo::exists(w.Temp.filePath("log")));
}

TEST(EjectFlow, NothingChosenNothingAsked) {
    EjectWorld w;
    // With two sticks none is chosen automatically, so there is nothing to eject; the empty log
    // path is never used.
    EXPECT_FALSE(EjectChosenStick(w.Sticks, w.Dialogs, w.Eject(false), {}));
    EXPECT_TRUE(w.Asked.isEmpty());
    EXPECT_EQ(w.Dialogs.Texts(), QStringList{ejecttext::NoStickChosen});
    EXPECT_EQ(w.Sticks.ADriveList().size(), 2);
}

} // namespace
