// The stick side of the main window: the "USB Stick" list, the write button, the delayed
// file system read and the files that end up on a stick.
#include "app/main_window.h"
#include "app/pages/board_pages.h"
#include "app/pages/dev_tools_page.h"
#include "app/pages/stick_grid.h"
#include "core/settings.h"
#include "formats/format_fixtures.h"
#include "platform/hive.h"
#include "support/fake_system.h"
#include "support/quoted_texts.h"
#include "support/scripted_dialogs.h"
#include "support/test_deployment.h"
#include "support/usb_fakes.h"
#include "usb/stick_files.h"
#include "usb/usb_messages.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/window_fixture.h"
#include "support/small_disk.h"
#include "support/test_files.h"

namespace {

// Counts up from a start value, so every drawn value is known to the test.
class CountingRandom : public TRandom16 {
public:
    // Returns the current value and then steps it by one, so a start of 0x1230 gives 0x1230, then
    // 0x1231, and so on. Being a quint16, it wraps from 0xFFFF back to 0.
    quint16 Next() override { return Value++; }
    // Tests set this just before a write so that they know exactly which bytes the write should
    // draw.
    quint16 Value = 0x1230;
};

// Adds a predictable random source and helpers to the main window fixture. The helpers place fake
// sticks and PC-side files under the fixture's temporary directory.
struct UsbWindowFixture : MainWindowFixture {
    // Declared in the fixture, so it outlives every window a test makes; each window is handed its
    // address.
    CountingRandom random;

    // Creates the stick's folder under tmp/sticks/<name> and registers it with the fake drive list
    // as a root, label, file system and size. It returns the root path that later checks compare
    // against.
    QString AddStick(const QString& name, const QString& label,
                     const QString& fs = QStringLiteral("FAT32"), qint64 size = 4000000000) {
        // Each name needs to be unique within a test, because a second call with the same name
        // would register a second entry for the same folder.
        const QString root = tmp.filePath(QStringLiteral("sticks/") + name);
        QDir().mkpath(root);
        // The drive list is read again only when the window refreshes, at construction or on a
        // monitor event. Sticks added after MakeWindow therefore need a Fire before the window
        // lists them.
        drives.Insert({root, label, fs, size});
        return root;
    }

    // Builds the window on the fixture's services with the counting random. It checks that
    // construction raised no message, so any message a test sees later comes from its own actions.
    std::unique_ptr<TMainFrm> MakeWindow() {
        auto w = std::make_unique<TMainFrm>(Services(nullptr, &random));
        // Start-up shows nothing on the stick side; later checks see only their own messages.
        EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
        return w;
    }

    // A stick's root as the window shows it (E:\ on Windows).
    static QString Shown(const QString& root) { return QDir::toNativeSeparators(root); }

    // Writes the content to tmp/pc/<name> and returns the full path, for use as the application or
    // container the window copies from.
    QString PcFile(const QString& name, const QByteArray& content) {
        const QString path = tmp.filePath(QStringLiteral("pc/") + name);
        WriteAll(path, content);
        return path;
    }
};

TEST_F(UsbWindowFixture, StickListAtStart) {
    struct Case {
        const char* name;
        bool withSticks;
    };
    // The drive list is cleared on every pass, so the "two drives" case sees only its own two
    // sticks.
    for (const Case c : {Case{"no stick", false}, Case{"two drives", true}}) {
        SCOPED_TRACE(c.name);
        drives.Sticks.clear();
        QStringList roots;
        QStringList items;
        if (c.withSticks) {
            roots << AddStick(QStringLiteral("e"), QStringLiteral("KINGSTON"));
            // Empty file system and size -1. The expected item shows nothing after " - ", although
            // this stick's label is CARDREADER.
            roots << AddStick(QStringLiteral("f"), QStringLiteral("CARDREADER"), QString(), -1);
            items << Shown(roots[0]) + QStringLiteral(" - KINGSTON")
                  << Shown(roots[1]) + QStringLiteral(" - ");
        }
        auto w = MakeWindow();
        // Both items are listed, but no button is chosen.
        EXPECT_EQ(w->StickPanel().USBStickRG->Items(), items);
        EXPECT_EQ(w->StickPanel().USBStickRG->findChildren<QRadioButton*>().size(), items.size());
        EXPECT_EQ(w->StickPanel().USBStickRG->ItemIndex(), -1);
        // The drive list holds the raw roots, while the items hold the native-separator form plus
        // the label.
        EXPECT_EQ(w->Sticks()->ADriveList(), roots);
        EXPECT_FALSE(w->StickPanel().USBWriteGB->isEnabled());
        EXPECT_EQ(w->StickPanel().USBWriteGB->text(), quoted::WriteToUsbStick);
        // "-" is the value the tests expect whenever no stick is chosen.
        EXPECT_EQ(w->Sticks()->xUSBDrv(), QStringLiteral("-"));
        EXPECT_TRUE(w->Sticks()->xUSBFat().isEmpty());
        EXPECT_FALSE(w->Sticks()->USBAttached());
        // The timer runs from the start and stops itself on its first tick.
        EXPECT_TRUE(w->StickPanel().USBDelayTimer->isActive());
        EXPECT_EQ(w->StickPanel().USBDelayTimer->interval(), 1000);
        // Calls the tick handler directly instead of waiting the 1000 ms interval, so the test
        // controls each phase.
        w->USBDelayTimerTimer();
        EXPECT_FALSE(w->StickPanel().USBDelayTimer->isActive());
        EXPECT_TRUE(dialogs.Messages.isEmpty());
    }
}

// Each case builds a fresh window that logs to a fresh file. It then drives the delay timer tick
// by tick after an arrival and checks the chosen stick, the caption and the log. Finally it checks
// that a removal empties everything again.
TEST_F(UsbWindowFixture, ArrivalTimerPhasesAndRemoval) {
    struct Case {
        const char* fs;
        // With two sticks nothing is chosen, so no file system is read and the caption falls back
        // to the generic one.
        bool second; // a second stick arrives with it: nothing is chosen by itself
        QString caption;
    };
    const Case cases[] = {
        {"FAT32", false, quoted::WriteToFat32},
        {"FAT16", false, quoted::WriteToFat16},
        {"NTFS", false, quoted::WriteToOther},
        {"FAT32", true, quoted::WriteToOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fs) + (c.second ? " with a second stick" : " alone"));
        drives.Sticks.clear();
        dialogs.Messages.clear();
        TMainFrmServices services = Services(nullptr, &random);
        const QString log = tmp.filePath(QStringLiteral("Zentrivo.Log"));
        // The log is deleted so that the contains checks below see only this case's lines.
        QFile::remove(log);
        services.Deploy.UpdateLogFileName = log;
        auto w = std::make_unique<TMainFrm>(services);
        // Uses up the start-up tick, so the timer is stopped. The isActive check after the arrival
        // therefore proves that the arrival restarted it.
        w->USBDelayTimerTimer(); // the start-up tick
        ASSERT_FALSE(w->StickPanel().USBDelayTimer->isActive());
        w->DebugLoggingClick(); // the diagnostics go to the debug log
        ASSERT_EQ(w->WebUpdate1.LogFilePath(), log);

        const QString root =
            AddStick(QStringLiteral("e"), QStringLiteral("FIRMWARE"), QString::fromLatin1(c.fs));
        QStringList items{Shown(root) + QStringLiteral(" - FIRMWARE")};
        // Both sticks are registered before the single Fire, so one refill lists both.
        if (c.second)
            items << Shown(AddStick(QStringLiteral("f"), QStringLiteral("SPARE"))) +
                         QStringLiteral(" - SPARE");
        monitor.Fire(TUsbChange::Arrival);
        EXPECT_EQ(w->StickPanel().USBStickRG->Items(), items);
        EXPECT_TRUE(w->Sticks()->USBAttached());
        EXPECT_TRUE(w->StickPanel().USBDelayTimer->isActive());
        // A single stick is chosen at once and shown chosen; of two, none.
        EXPECT_EQ(w->StickPanel().USBStickRG->ItemIndex(), c.second ? -1 : 0);
        EXPECT_EQ(w->Sticks()->xUSBDrv(), c.second ? QStringLiteral("-") : root);
        EXPECT_EQ(w->StickPanel().USBWriteGB->isEnabled(), !c.second);

        // Two ticks are needed after an arrival: the first only waits, and the second reads the
        // chosen stick's file system and sets the caption to match.
        w->USBDelayTimerTimer(); // waits
        EXPECT_EQ(w->StickPanel().USBWriteGB->text(), quoted::WriteToUsbStick);
        w->USBDelayTimerTimer(); // reads the file system
        EXPECT_EQ(w->StickPanel().USBWriteGB->text(), c.caption);
        // Never a box: the technician's next click belongs to the technician.
        EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
        const QByteArray logged = ReadAll(log);
        if (!c.second) {
            // Expected line, traced for FAT16 on root R: "Testing R Type is FAT16", with R in
            // native form.
            EXPECT_TRUE(logged.contains(("Testing " + Shown(root) + " Type is " + c.fs).toUtf8()))
                << logged.constData();
            EXPECT_EQ(w->Sticks()->xUSBFat(), QString::fromLatin1(c.fs));
        } else {
            EXPECT_FALSE(logged.contains("Testing"));
            EXPECT_TRUE(w->Sticks()->xUSBFat().isEmpty());
        }
        // The list was refilled; the chosen stick stays chosen.
        EXPECT_EQ(w->StickPanel().USBStickRG->Items(), items);
        EXPECT_EQ(w->StickPanel().USBStickRG->ItemIndex(), c.second ? -1 : 0);
        // Two more ticks. A chosen stick whose file system is known lets the timer stop; with
        // nothing chosen it keeps running.
        w->USBDelayTimerTimer();
        w->USBDelayTimerTimer();
        // Idle one tick after a chosen stick with media; otherwise still waiting.
        EXPECT_EQ(w->StickPanel().USBDelayTimer->isActive(), c.second);

        // The fake list is emptied before the removal event, so the refill finds no sticks and the
        // chosen stick goes back to "-".
        drives.Sticks.clear();
        monitor.Fire(TUsbChange::Removal);
        EXPECT_TRUE(w->StickPanel().USBStickRG->Items().isEmpty());
        EXPECT_TRUE(w->StickPanel().USBStickRG->findChildren<QRadioButton*>().isEmpty());
        EXPECT_FALSE(w->Sticks()->USBAttached());
        EXPECT_EQ(w->Sticks()->xUSBDrv(), QStringLiteral("-"));
        EXPECT_EQ(w->StickPanel().USBWriteGB->text(), quoted::WriteToUsbStick);
        EXPECT_FALSE(w->StickPanel().USBWriteGB->isEnabled());
    }
}

// Writing is refused in two ways. With no stick at all the message is NoStickDetected and the
// button is disabled again. With two listed sticks and none chosen, the message is
// NoStickSelected, the button stays enabled and neither stick receives a file.
TEST_F(UsbWindowFixture, WriteRefusedWithoutAListedOrChosenStick) {
    auto w = MakeWindow();
    w->StickPanel()
        .EnableWritetoUSB1->trigger(); // the pop-up item enables writing whatever the list holds
    EXPECT_TRUE(w->StickPanel().USBWriteGB->isEnabled());
    w->StickPanel().USBWriteGB->click();
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    EXPECT_EQ(dialogs.Texts(), QStringList{quoted::NoStickDetected});
    EXPECT_FALSE(w->StickPanel().USBWriteGB->isEnabled());

    dialogs.Messages.clear();
    const QString root = AddStick(QStringLiteral("e"), QStringLiteral("FIRMWARE"));
    const QString spare = AddStick(QStringLiteral("f"), QStringLiteral("SPARE"));
    monitor.Fire(TUsbChange::Arrival);
    w->StickPanel().EnableWritetoUSB1->trigger();
    // A real application is set so that the only reason left for refusing is the missing choice of
    // stick.
    w->Boards().SetSourceFile(PcFile(QStringLiteral("app.kfwf"), "app"));
    w->StickPanel().USBWriteGB->click();
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    EXPECT_EQ(dialogs.Texts(), QStringList{quoted::NoStickSelected});
    EXPECT_TRUE(w->StickPanel().USBWriteGB->isEnabled());
    EXPECT_TRUE(Entries(root).isEmpty());
    EXPECT_TRUE(Entries(spare).isEmpty());
}

// The target path comes from the page and the board versions, not from the source file name. The
// same K310 source goes to K310V4.bin with av4 and to K310V3d.bin with av3d. P310 follows the
// mother board version, here mv3e.
TEST_F(UsbWindowFixture, ApplicationGoesToTheFamilyFolderUnderItsTargetName) {
    struct Case {
        const char* page;
        tAngleBrdVer angle;
        tMotherBrdVer mother;
        const char* target;
        const char* source; // a file of the page's own family
    };
    const Case cases[] = {
        {"K310Page", av4, mv3d, "K310_bin/K310V4.bin", "K310V4_Main_ADS16209.kfwf"},
        {"K310Page", av3d, mv3d, "K310_bin/K310V3d.bin", "K310V4_Main_ADS16209.kfwf"},
        {"P310Page", av4, mv3e, "P310_bin/P310V3e.bin", "P310V3e_Main.pfwf"},
        {"W310Page", av4, mv3d, "W310_bin/W310V3a.bin", "W310V3a.wfwf"},
        {"HX310Page", av4, mv3d, "HX310bin/HX310V1.bin", "HX310V1.hfwf"},
    };
    const QString root = AddStick(QStringLiteral("e"), QStringLiteral("FIRMWARE"));
    // One content for every case; each case's copy is compared byte for byte against it.
    const QByteArray app = fx::Counting(3000, 7);
    for (const Case& c : cases) {
        const QString source = PcFile(QString::fromLatin1(c.source), app);
        SCOPED_TRACE(std::string(c.page) + " " + c.target);
        // The stick is emptied and recreated per case, so the entry checks below see only this
        // case's files.
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        const QString target = root + QLatin1Char('/') + QString::fromLatin1(c.target);
        const QString folder = QFileInfo(target).path();
        // An older target and a neighbour in the family folder.
        WriteAll(target, "an older application, longer than nothing");
        WriteAll(folder + QStringLiteral("/notes.txt"), "keep");
        dialogs.Messages.clear();

        auto w = MakeWindow();
        ShowPage(*w, w->findChild<QWidget*>(QString::fromLatin1(c.page)));
        w->Boards().AngleBrdVer = c.angle;
        w->Boards().MotherBrdVer = c.mother;
        w->Boards().SetSourceFile(source);
        ChooseStick(*w, 0);
        w->StickPanel().USBWriteGB->click();
        ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker

        ASSERT_EQ(dialogs.Messages.size(), 1) << dialogs.Texts().join('|').toStdString();
        // Expected text: the FileCopied line, a newline, the source file name, an arrow, the stick
        // label, a comma and the relative target in native separators.
        EXPECT_EQ(dialogs.Messages[0].Text,
                  quoted::FileCopied + QStringLiteral("\n") + QString::fromLatin1(c.source) +
                      QStringLiteral(" \u2192 FIRMWARE, ") +
                      QDir::toNativeSeparators(QString::fromLatin1(c.target)));
        EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Information);
        EXPECT_EQ(ReadAll(target), app);
        // The source is read back unchanged: a copy, not a move.
        EXPECT_EQ(ReadAll(source), app);
        // The family folder ends with exactly the target and the neighbour, and the root only with
        // the family folder, so the write leaves no temporary files behind.
        const QStringList expected{QFileInfo(target).fileName(), QStringLiteral("notes.txt")};
        QStringList got = Entries(folder);
        got.sort();
        QStringList want = expected;
        want.sort();
        EXPECT_EQ(got, want);
        EXPECT_EQ(Entries(root), QStringList{QFileInfo(folder).fileName()});
        EXPECT_EQ(ReadAll(folder + QStringLiteral("/notes.txt")), QByteArray("keep"));
        // The write does not alter the page's chosen source file.
        EXPECT_EQ(w->Boards().SourceFile(), source);
    }
}

// Writing belongs to the board pages: the e-mail page hides the buttons, and a write
// started there anyway finds nothing selected.
TEST_F(UsbWindowFixture, EmailPageWritesNothing) {
    const QString root = AddStick(QStringLiteral("e"), QStringLiteral("FIRMWARE"));
    auto w = MakeWindow();
    // The window must be shown, because every widget of a hidden window reports isVisible false
    // and the two checks below would pass regardless.
    w->show();
    ShowPage(*w, w->Boards().K310Page);
    w->Boards().SetSourceFile(PcFile(QStringLiteral("K310V4_Main.kfwf"), "k310"));
    ChooseStick(*w, 0);
    ShowPage(*w, w->eMailPage);
    EXPECT_FALSE(w->StickPanel().USBWriteGB->isVisible());
    EXPECT_FALSE(w->StickPanel().WriteWipeFileGB->isVisible());
    // The handler is called directly because the button is hidden on this page.
    w->USBWriteGBClick();
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    EXPECT_EQ(dialogs.Texts(), QStringList{quoted::NoApplication});
    EXPECT_TRUE(Entries(root).isEmpty());
}

// With two sticks listed and the second chosen, the copy goes to SECOND alone. The message names
// SECOND, and the first stick stays empty.
TEST_F(UsbWindowFixture, OnlyTheChosenOfTwoSticksGetsTheFile) {
    const QString first = AddStick(QStringLiteral("e"), QStringLiteral("FIRST"));
    // The chosen stick has a different file system from the other, so a mix-up between them would
    // be visible.
    const QString second = AddStick(QStringLiteral("f"), QStringLiteral("SECOND"), "FAT16");
    auto w = MakeWindow();
    ShowPage(*w, w->Boards().W310Page);
    w->Boards().SetSourceFile(PcFile(QStringLiteral("W310V3a.wfwf"), "w310"));
    ChooseStick(*w, 1);
    EXPECT_EQ(w->StickPanel().USBStickRG->ItemIndex(), 1);
    EXPECT_EQ(w->Sticks()->xUSBDrv(), second);
    EXPECT_TRUE(w->StickPanel().USBWriteGB->isEnabled());
    w->StickPanel().USBWriteGB->click();
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    EXPECT_EQ(dialogs.Texts(),
              QStringList{quoted::FileCopied + QStringLiteral("\nW310V3a.wfwf \u2192 SECOND, ") +
                          QDir::toNativeSeparators("W310_bin/W310V3a.bin")});
    EXPECT_EQ(ReadAll(second + QStringLiteral("/W310_bin/W310V3a.bin")), QByteArray("w310"));
    EXPECT_TRUE(Entries(first).isEmpty());
}

// An empty path and a path to a file that does not exist both give the same error and write
// nothing. A later valid copy then creates the missing K310_bin folder.
TEST_F(UsbWindowFixture, FolderIsCreatedAndAMissingApplicationIsReported) {
    const QString root = AddStick(QStringLiteral("e"), QStringLiteral("FIRMWARE"));
    auto w = MakeWindow();
    ShowPage(*w, w->Boards().K310Page);
    ChooseStick(*w, 0);
    // The first value is an empty QString, the case where no application was chosen at all.
    for (const QString& missing : {QString(), tmp.filePath(QStringLiteral("pc/gone.kfwf"))}) {
        dialogs.Messages.clear();
        w->Boards().SetSourceFile(missing);
        w->StickPanel().USBWriteGB->click();
        ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
        ASSERT_EQ(dialogs.Messages.size(), 1);
        EXPECT_EQ(
            dialogs.Messages[0].Text,
            QStringLiteral("Board Application not Selected or\n\rApplication File not Found"));
        EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Error);
        EXPECT_TRUE(Entries(root).isEmpty());
    }
    // A stick without the family folder gets it.
    dialogs.Messages.clear();
    w->Boards().SetSourceFile(PcFile(QStringLiteral("a.kfwf"), "abc"));
    w->StickPanel().USBWriteGB->click();
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    EXPECT_EQ(FirstLines(dialogs), QStringList{quoted::FileCopied});
    // No board version is set in this test. The expected target K310V4.bin is what the K310 page
    // writes with the window's own versions.
    EXPECT_EQ(ReadAll(root + QStringLiteral("/K310_bin/K310V4.bin")), QByteArray("abc"));
}

// Writes the V8800 image with a serial number and two random bytes. Each expected image is a
// four-byte serial head, the image text from the container, then one random draw as two bytes.
TEST_F(UsbWindowFixture, V8800ImageCarriesTheSerialNumberAndTwoRandomBytes) {
    struct Case {
        const char* serial;
        QByteArray head;
    };
    // The head interleaves the serial's bytes. 16909060 is 0x01020304 and gives 03 01 04 02; 1234
    // is 0x000004D2 and gives 04 00 D2 00.
    const Case cases[] = {
        {"1234", QByteArray::fromHex("0400D200")},
        {"0000", QByteArray::fromHex("00000000")},
        {"16909060", QByteArray::fromHex("03010402")}, // 01020304
        {"4294967295", QByteArray::fromHex("FFFFFFFF")},
    };
    const QString root = AddStick(QStringLiteral("e"), QStringLiteral("FIRMWARE"));
    const QString container = PcFile(QStringLiteral("crane.24d"), fx::SmallContainer());
    auto w = MakeWindow();
    // The V8800 list page is the page shown at start, so no ShowPage is needed here.
    ASSERT_EQ(w->AdvPager->currentWidget(), w->Boards().V8800ListPage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        dialogs.Messages.clear();
        w->Boards().ChooseContainer(container);
        w->StickPanel().SerialNumberEDT->setText(QString::fromLatin1(c.serial));
        ASSERT_EQ(w->StickPanel().SerialNumberEDT->text(), QString::fromLatin1(c.serial));
        // Reset before each write so that the single draw is 0xBEEF every time, which is stored
        // low byte first as EF BE.
        random.Value = 0xBEEF;
        ChooseStick(*w, 0);
        w->StickPanel().USBWriteGB->click();
        ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
        EXPECT_EQ(FirstLines(dialogs), QStringList{quoted::FileCopied});
        EXPECT_EQ(ReadAll(root + QStringLiteral("/V88_bin/crane_fw.24h")),
                  c.head + fx::SmallImageText() + QByteArray::fromHex("EFBE"));
        // The folder holds one file after every case, so each write replaces the previous image
        // instead of adding another.
        EXPECT_EQ(Entries(root + QStringLiteral("/V88_bin")), QStringList{"crane_fw.24h"});
        // The container on the PC is read, never changed.
        EXPECT_EQ(ReadAll(container), fx::SmallContainer());
    }
}

// Each V8800 refusal gives one error and leaves the stick empty, without even creating V88_bin.
// The final part then checks that an image already on the stick survives a refused container.
TEST_F(UsbWindowFixture, V8800RefusalsWriteNothing) {
    const QString root = AddStick(QStringLiteral("e"), QStringLiteral("FIRMWARE"));
    QByteArray damaged = fx::SmallContainer();
    // Flipping one bit in byte 20 keeps the file's size and shape, so only the check sum can
    // reject it.
    damaged[20] = char(damaged[20] ^ 0x01); // a data byte: the suffix check sum no longer fits
    const QString bad = PcFile(QStringLiteral("bad.24d"), damaged);
    const QString good = PcFile(QStringLiteral("good.24d"), fx::SmallContainer());
    struct Case {
        const char* name;
        QString container;
        QString serial;
        // An empty message means any non-empty error text is accepted, because the exact wording
        // is not pinned for these cases.
        QString message; // empty: any error text
    };
    const Case cases[] = {
        {"damaged container", bad, QStringLiteral("1234"), QString()},
        {"no container", QString(), QStringLiteral("1234"), quoted::NoApplication},
        {"missing container", tmp.filePath(QStringLiteral("pc/none.24d")), QStringLiteral("1"),
         QString()},
        {"serial number above 32 bits", good, QStringLiteral("4294967296"),
         QStringLiteral("The serial number \"4294967296\" is too large.")},
    };
    auto w = MakeWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.Messages.clear();
        w->Boards().ChooseContainer(c.container);
        w->StickPanel().SerialNumberEDT->setText(c.serial);
        ChooseStick(*w, 0);
        w->StickPanel().USBWriteGB->click();
        ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
        ASSERT_EQ(dialogs.Messages.size(), 1) << dialogs.Texts().join('|').toStdString();
        EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Error);
        EXPECT_NE(dialogs.Messages[0].Text, quoted::FileCopied);
        EXPECT_FALSE(dialogs.Messages[0].Text.trimmed().isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(dialogs.Messages[0].Text, c.message);
        }
        // Entries(root) being empty also proves that no V88_bin folder was created before the
        // refusal.
        EXPECT_TRUE(Entries(root).isEmpty()) << Entries(root).join(',').toStdString();
    }
    // An image already on the stick outlives a refused container.
    WriteAll(root + QStringLiteral("/V88_bin/crane_fw.24h"), "older image");
    dialogs.Messages.clear();
    w->Boards().ChooseContainer(bad);
    w->StickPanel().SerialNumberEDT->setText(QStringLiteral("1"));
    ChooseStick(*w, 0);
    w->StickPanel().USBWriteGB->click();
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Error);
    EXPECT_EQ(ReadAll(root + QStringLiteral("/V88_bin/crane_fw.24h")), QByteArray("older image"));
}

// The wipe file needs a Yes to a question naming the file it will replace, and is then filled with
// random draws. A later application write replaces it again. On the V8800 page a wipe is refused
// with an information message.
TEST_F(UsbWindowFixture, WipeFile) {
    const QString root = AddStick(QStringLiteral("e"), QStringLiteral("FIRMWARE"));
    const QString source = PcFile(QStringLiteral("P310V3d.mfwf"), "application");
    auto w = MakeWindow();
    ShowPage(*w, w->Boards().P310Page);
    w->Boards().MotherBrdVer = mv3d;
    w->Boards().SetSourceFile(source);
    ChooseStick(*w, 0);
    // The expected bytes below start at 0xFF00 even after the declined attempt, so declining must
    // draw no values.
    random.Value = 0xFF00;
    // Asked first, naming what it replaces; No writes nothing.
    const QString target = QDir::toNativeSeparators("P310_bin/P310V3d.bin");
    WriteAll(root + QStringLiteral("/P310_bin/P310V3d.bin"), "the application on the stick");
    dialogs.MessageAnswers = {TMsgResult::No};
    w->StickPanel().WriteWipeFileGB->click();
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("Replace ") + target +
                                            QStringLiteral(" on FIRMWARE with a wipe file?"));
    EXPECT_EQ(dialogs.Messages[0].Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(ReadAll(root + QStringLiteral("/P310_bin/P310V3d.bin")),
              QByteArray("the application on the stick"));
    dialogs.Messages.clear();
    dialogs.MessageAnswers = {TMsgResult::Yes};
    w->StickPanel().WriteWipeFileGB->click();
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    // Two messages: the question, then the result.
    ASSERT_EQ(dialogs.Messages.size(), 2);
    EXPECT_EQ(dialogs.Messages[1].Text,
              quoted::WipeCreated + QStringLiteral("\nFIRMWARE, ") + target);
    EXPECT_EQ(dialogs.Messages[1].Icon, TMsgIcon::Information);
    const QString wipe = root + QStringLiteral("/P310_bin/P310V3d.bin");
    const QByteArray bytes = ReadAll(wipe);
    // 2000 bytes are 1000 draws of 16 bits, each stored low byte first. 0xFF00 gives 00 FF, then
    // 0xFF01 gives 01 FF.
    ASSERT_EQ(bytes.size(), 2000);
    for (int i = 0; i < 1000; ++i) {
        // The cast wraps like the generator, so draw 256 is 0x0000 and the last, i = 999, is
        // 0x02E7.
        const quint16 v = quint16(0xFF00 + i);
        ASSERT_EQ(quint8(bytes[2 * i]), quint8(v & 0xFF)) << i;
        ASSERT_EQ(quint8(bytes[2 * i + 1]), quint8(v >> 8)) << i;
    }
    // A wipe never changes what the page writes: the application goes there again.
    EXPECT_EQ(w->Boards().SourceFile(), source);
    // The wipe replaced the file in place; no second file was added.
    EXPECT_EQ(Entries(root + QStringLiteral("/P310_bin")), QStringList{"P310V3d.bin"});
    dialogs.Messages.clear();
    w->StickPanel().USBWriteGB->click();
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    ASSERT_FALSE(dialogs.Messages.isEmpty());
    EXPECT_EQ(dialogs.Messages[0].Text.section('\n', 0, 0), quoted::FileCopied);
    EXPECT_EQ(ReadAll(wipe), QByteArray("application"));

    // On the large display page there is no wipe file.
    dialogs.Messages.clear();
    // The grid reads the stick after the write; Windows keeps a folder whose file is open.
    QElapsedTimer settle;
    settle.start();
    // Waits, in 50 ms slices of event processing, for the grid's stick reader to go idle. After 30
    // s it goes ahead regardless.
    while (w->StickGrids().Reader().Busy() && settle.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QDir(root + QStringLiteral("/P310_bin")).removeRecursively();
    // The source is set again so that only the page can explain the refusal below.
    w->Boards().SetSourceFile(source);
    ShowPage(*w, w->Boards().V8800ListPage);
    w->WriteWipeFileGBClick();    // the button is hidden there; the handler refuses anyway
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    EXPECT_EQ(dialogs.Texts(), QStringList{quoted::NoWipeForV8800});
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Information);
    EXPECT_TRUE(Entries(root).isEmpty());
    // The refused wipe leaves the P310 plan's source as it was.
    EXPECT_EQ(w->Boards().Plan(stP310, mv3d).SourceFile, source);
}

// A stick the system mounted read-only.
struct ReadOnlyStickFixture : UsbWindowFixture {
    // Only set once the mount has succeeded, so TearDown never unmounts a point SetUp skipped
    // before mounting.
    QString mountPoint;
    bool mounted = false;

    void SetUp() override {
        UsbWindowFixture::SetUp();
        // A test skipped here never mounts, and mounted stays false.
        if (!RunningAsRoot())
            GTEST_SKIP() << "mounting a read-only stick needs root on Linux";
        mountPoint = tmp.filePath(QStringLiteral("sticks/ro"));
        QDir().mkpath(mountPoint);
        if (!MountTmpfs(mountPoint, "1m", true))
            GTEST_SKIP() << "cannot mount a read-only file system here";
        mounted = true;
        // Registered directly instead of through AddStick, because the folder already exists and
        // is the mount point.
        drives.Insert({mountPoint, QStringLiteral("LOCKED"), QStringLiteral("FAT32"), 1048576});
    }
    void TearDown() override {
        if (mounted)
            UnmountTmpfs(mountPoint);
    }
};

// On a read-only stick, both the application write and the wipe fail. Each gives an error naming
// the read-only stick, leaves the mount point empty and keeps the source file. Each also writes
// the exception class to the error log.
TEST_F(ReadOnlyStickFixture, NothingIsWrittenAndTheFailureIsReportedAndLogged) {
    struct Case {
        const char* name;
        bool wipe;
        QString message;
    };
    // Each message is followed by a line with the reason.
    const Case cases[] = {
        {"application", false, quoted::FileCopyError + "\n" + quoted::StickReadOnly},
        {"wipe", true, quoted::WipeError + "\n" + quoted::StickReadOnly}};
    const QString source = PcFile(QStringLiteral("K310V4.kfwf"), "application");
    const QString log = tmp.filePath(QStringLiteral("Zentrivo Error.log"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The error log is deleted per case, so the contains check sees only this case's entry.
        QFile::remove(log);
        dialogs.Messages.clear();
        auto w = MakeWindow();
        ShowPage(*w, w->Boards().K310Page);
        w->Boards().SetSourceFile(source);
        ChooseStick(*w, 0);
        if (c.wipe) {
            // The wipe's question is answered Yes, so the write is actually attempted and fails.
            dialogs.MessageAnswers = {TMsgResult::Yes};
            w->StickPanel().WriteWipeFileGB->click();
            ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
        } else {
            w->StickPanel().USBWriteGB->click();
            ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
        }
        // The wipe produces two messages, its question and then the error; the application write
        // produces only the error.
        ASSERT_EQ(dialogs.Messages.size(), c.wipe ? 2 : 1)
            << dialogs.Texts().join('|').toStdString();
        EXPECT_EQ(dialogs.Messages.last().Text, c.message);
        EXPECT_EQ(dialogs.Messages.last().Icon, TMsgIcon::Error);
        EXPECT_TRUE(Entries(mountPoint).isEmpty());
        EXPECT_EQ(w->Boards().SourceFile(), source);
        // The reason goes to the error log for the service desk.
        EXPECT_TRUE(ReadAll(log).contains("Error Class: EInOutError")) << ReadAll(log).constData();
    }
}

} // namespace
