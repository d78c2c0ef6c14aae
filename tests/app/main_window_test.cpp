/*
 * Tests the main window and the program entry against the fakes that MainWindowFixture provides: a
 * fake system (computer name, documents folder), scripted dialogs that record every message box, a
 * fake drive list and USB monitor, and a settings hive. Each window test builds a fresh TMainFrm
 * from the fixture's services and checks the folder tree under the documents folder, the start
 * state of the controls, page switching, how a failing start-up step is reported, and how a window
 * behaves when its start-up stopped early. The ProgramFixture tests run ProgramEntry with a
 * replaced RunLoop callback. Inside that callback they inspect the main window, the web list
 * dialog and the about box while those windows still exist, and they choose the exit code.
 */
#include "app/DownloadListV.h"
#include "app/about_box.h"
#include "app/main_window.h"
#include "app/pages/board_pages.h"
#include "app/pages/dev_tools_page.h"
#include "app/pages/mail_page.h"
#include "app/pages/update_panel.h"
#include "app/pages/web_page.h"
#include "app/program.h"
#include "core/settings.h"
#include "platform/hive.h"
#include "platform/qt_user_dialogs.h"
#include "platform/single_instance.h"
#include "platform/version_info.h"
#include "support/fake_system.h"
#include "support/scripted_dialogs.h"
#include "support/test_deployment.h"
#include "support/usb_fakes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/window_fixture.h"

namespace {

// Adds a window factory to MainWindowFixture, whose members (docs, tmp, dialogs, system, hive,
// drives, monitor and others) the tests use directly.
struct WindowFixture : MainWindowFixture {

    // Each call builds a new window from the current services, so a test that changes system.Name
    // before calling gets a window that sees the new name.
    std::unique_ptr<TMainFrm> MakeWindow() { return std::make_unique<TMainFrm>(Services()); }
};

// Uses isVisibleTo rather than isVisible, so a control counts as shown if it would be visible once
// window is shown; tests that never call show() still get a meaningful answer.
bool Shown(QWidget* w, QWidget* window) {
    return w->isVisibleTo(window);
}

} // namespace

// A firmware file is placed in K310_mf before the window exists, to prove that building the folder
// tree keeps existing content.
TEST_F(WindowFixture, FirstStartCreatesTheFolderTreeWithTheHX310Folder) {
    const QString product = docs + QStringLiteral("/Zentrivo/");
    QDir().mkpath(product + QStringLiteral("K310_mf"));
    QFile keep(product + QStringLiteral("K310_mf/K310V4_LoadOnly.kfwf"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("firmware");
    keep.close();

    // Constructing the window is what creates the folders checked below.
    auto w = MakeWindow();
    for (const char* f : {"K310_mf", "P310_mf", "W310_mf", "V8800_mf", "HX310_mf"})
        EXPECT_TRUE(QFileInfo(product + QString::fromLatin1(f)).isDir()) << f;
    // Reopening and comparing the bytes shows the file was neither truncated nor replaced.
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), QByteArray("firmware"));
    EXPECT_EQ(w->DocsPathFileName, docs);
    EXPECT_EQ(w->Sticks()->xUSBDrv(), QStringLiteral("-"));
    // On failure, the joined texts show which unexpected boxes appeared.
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
    // A first start stores the check time, so the splash will not contact the server.
    EXPECT_TRUE(ReadVersionCheck(info.ReturnVariable(ivLASTVERSIONCHECK).toString()).isValid());
}

TEST_F(WindowFixture, StartStateOfTheControls) {
    auto w = MakeWindow();
    // The window is shown so that its size and the visibility of its pages can be checked.
    w->show();
    const TVersionInfo v = TVersionInfo::Program();
    EXPECT_EQ(w->StatusPanels[0]->text(), QStringLiteral("Ver: ") + v.CommentsText);
    EXPECT_EQ(w->StatusPanels[1]->text(), QStringLiteral("Ver: ") + v.FileVersion);
    EXPECT_TRUE(w->StatusPanels[2]->text().isEmpty());
    // 988 x 499 where the screen has room; never larger than the screen (large text), its
    // frame included once the frame is known.
    QApplication::processEvents();
    // The frame size is the outer frame geometry minus the client size.
    const QSize frame = w->frameGeometry().size() - w->size();
    const QSize room = w->screen()->availableGeometry().size() - frame;
    // Example: with 1280 x 700 of room the result is 988 x 499; with 800 x 450 of room it is 800 x
    // 450, unless minimumSizeHint is larger in either dimension, which then wins.
    EXPECT_EQ(w->size(), QSize(988, 499).boundedTo(room).expandedTo(w->minimumSizeHint()));
    EXPECT_EQ(w->AdvToolBarPager1->height(), 137);
    EXPECT_EQ(w->AdvToolBarPager1->currentWidget(), w->ToolsPage);
    EXPECT_EQ(w->AdvPager->currentWidget(), w->Boards().V8800ListPage);
    // The caption states the plan of the page shown, from the start: nothing chosen yet.
    EXPECT_EQ(w->ToolBarCaption(), QStringLiteral("No File Selected for V8800"));
    EXPECT_TRUE(w->Boards().ListPathFileName.isEmpty());
    // The V8800 page before any switch: frame and serial box shown, the rest hidden.
    EXPECT_TRUE(Shown(w->Boards().V8800Frame, w.get()));
    EXPECT_TRUE(Shown(w->StickPanel().SerialNumberEDT, w.get()));
    EXPECT_EQ(w->StickPanel().SerialNumberEDT->text(), QStringLiteral("0000"));
    EXPECT_FALSE(Shown(w->Boards().PCBVersionRG, w.get()));
    EXPECT_FALSE(Shown(w->StickPanel().WriteWipeFileGB, w.get()));
    EXPECT_TRUE(Shown(w->MailPage().SendMailGB, w.get()));
    EXPECT_FALSE(w->MailPage().SendMailGB->isEnabled());
    // No stick yet: an empty list and writing disabled.
    EXPECT_TRUE(w->StickPanel().USBStickRG->Items().isEmpty());
    EXPECT_FALSE(w->StickPanel().USBWriteGB->isEnabled());
    EXPECT_FALSE(Shown(w->WebPanel().DownloadAllGB, w.get()));
    EXPECT_FALSE(w->WebPanel().DownloadAllGB->isEnabled());
    EXPECT_EQ(w->WebPanel().DownloadAllGB->text(), QStringLiteral("No Files to Download"));
    EXPECT_EQ(w->MailPage().FileTypeCB->Items(),
              (QStringList{"Moment Capture Data", "Radius Adjust Data", "EEprom Backup Data",
                           "Text File", "All Files"}));
    // None of the five file type boxes starts checked.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(w->MailPage().FileTypeCB->Checked(i));
    // The default angle board version and the fourth radio item (index 3) are expected together.
    EXPECT_EQ(w->Boards().AngleBrdVer, av4);
    EXPECT_EQ(w->Boards().PCBVersionRG->ItemIndex(), 3);
    EXPECT_FALSE(w->UpdatePanel().DebugLogging->isChecked());
    // The update URL is taken from the deployment in the services, not built by the window.
    EXPECT_EQ(w->WebUpdate1.URL, w->Services().Deploy.UpdateControlFileURL);
    EXPECT_TRUE(w->WebUpdate1.URL.endsWith(QStringLiteral("/systemfw/Zentrivo.INF")));
    // Every named control of the layout can be found by its name.
    for (const char* name : {"AdvToolBarPager1",
                             "ToolsPage",
                             "WebPage",
                             "DevToolsPage",
                             "PCBVersionRG",
                             "BrowseFileGB",
                             "WriteWipeFileGB",
                             "SerialNumberEDT",
                             "USBWriteGB",
                             "USBStickRG",
                             "SendMailGB",
                             "DropBoxConnectGB",
                             "ConnLbl",
                             "DownloadAllGB",
                             "Write2HexGB",
                             "Write2DfuGB",
                             "AdvPager",
                             "V8800ListPage",
                             "K310Page",
                             "P310Page",
                             "W310Page",
                             "HX310Page",
                             "eMailPage",
                             "V8800Frame",
                             "K310Frame",
                             "P310Frame",
                             "W310Frame",
                             "HX310Frame",
                             "NL9000FileLBL",
                             "AttachedFileLBL",
                             "MailRecipientListCG",
                             "eMailNoteMemo",
                             "StatusMemo",
                             "DriveComboBox",
                             "DirectoryListBox",
                             "CheckFileListBox",
                             "FileTypeCB",
                             "StatusBar"})
        EXPECT_NE(w->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    // Looking the label up by its concrete type checks both its class and its initial data text.
    EXPECT_EQ(w->findChild<TDataLabel*>(QStringLiteral("NL9000FileLBL"))->Data(),
              QStringLiteral("No File Selected"));
}

// Only the exact upper-case names DEV-ONE and DEV-THREE enable Dev Tools; "dev-one" shows the
// match is case-sensitive.
TEST_F(WindowFixture, DevToolsOnlyOnTheFirstAndThirdDeveloperComputer) {
    struct Case {
        const char* name;
        bool devTools;
    };
    const Case cases[] = {{"DEV-ONE", true},
                          {"DEV-TWO", false},
                          {"DEV-THREE", true},
                          {"dev-one", false},
                          {"WORKSHOP-PC", false}};
    for (const Case& c : cases) {
        system.Name = QString::fromLatin1(c.name);
        auto w = MakeWindow();
        w->show();
        // The Dev Tools page is found by widget, and its tab's visibility is compared with the
        // expected value.
        const int tab = w->AdvToolBarPager1->indexOf(w->DevTools().DevToolsPage);
        EXPECT_EQ(w->AdvToolBarPager1->isTabVisible(tab), c.devTools) << c.name;
        // The group counts as present when it is visible to the window or not explicitly hidden,
        // since its tab page is not the current one.
        EXPECT_EQ(Shown(w->DevTools().Write2HexGB, w.get()) ||
                      !w->DevTools().Write2HexGB->isHidden(),
                  c.devTools)
            << c.name;
        // The V8800 frame holds the container list on every computer.
        ShowPage(*w, w->Boards().K310Page);
        ShowPage(*w, w->Boards().V8800ListPage);
        EXPECT_TRUE(Shown(w->Boards().V8800Frame, w.get())) << c.name;
    }
}

TEST_F(WindowFixture, PageSwitchingShowsThePageControls) {
    // One row per page: the expected list folder, whether the PCB group shows and with how many
    // columns, whether the serial box shows, the wipe button caption, and whether the send group
    // shows.
    struct Case {
        const char* page;
        const char* folder; // nullptr: ListPathFileName unchanged
        bool pcb;
        int columns;
        bool serial;
        const char* wipe; // nullptr: wipe button hidden
        bool send;
    };
    const Case cases[] = {
        {"K310Page", "K310_mf", true, 2, false, "Create K310 wipe file", false},
        {"P310Page", "P310_mf", true, 1, false, "Create P310 wipe file", false},
        {"W310Page", "W310_mf", false, 0, false, "Create W310 wipe file", false},
        {"HX310Page", "HX310_mf", false, 0, false, "Create HX310 wipe file", false},
        {"eMailPage", nullptr, false, 0, false, nullptr, true},
        {"V8800ListPage", "V8800_mf", false, 0, true, nullptr, false},
    };
    auto w = MakeWindow();
    w->show();
    ShowPage(*w, w->Boards().P310Page); // so the e-mail page has a folder to keep
    for (const Case& c : cases) {
        // Saved so that pages without a folder can be checked for leaving ListPathFileName
        // unchanged.
        const QString before = w->Boards().ListPathFileName;
        // Pages are found by object name, so the names in the table must match the layout's
        // objectNames.
        ShowPage(*w, w->findChild<QWidget*>(QString::fromLatin1(c.page)));
        // Every failure reported below is tagged with the page name.
        SCOPED_TRACE(c.page);
        if (c.folder) {
            EXPECT_EQ(w->Boards().ListPathFileName,
                      docs + "/Zentrivo/" + QString::fromLatin1(c.folder));
        } else {
            EXPECT_EQ(w->Boards().ListPathFileName, before);
        }
        // Comparing with std::string compares the text, not the pointer; the PCB group's
        // visibility is not checked on the e-mail page.
        if (c.page != std::string("eMailPage")) {
            EXPECT_EQ(Shown(w->Boards().PCBVersionRG, w.get()), c.pcb);
        }
        // Columns are checked only where the group shows: 2 on K310, 1 on P310.
        if (c.pcb) {
            EXPECT_EQ(w->Boards().PCBVersionRG->Columns(), c.columns);
        }
        EXPECT_EQ(Shown(w->StickPanel().SerialNumberEDT, w.get()), c.serial);
        EXPECT_EQ(Shown(w->StickPanel().WriteWipeFileGB, w.get()), c.wipe != nullptr);
        if (c.wipe) {
            EXPECT_EQ(w->StickPanel().WriteWipeFileGB->text(), QString::fromLatin1(c.wipe));
        }
        EXPECT_EQ(Shown(w->MailPage().SendMailGB, w.get()), c.send);
        if (c.send) {
            EXPECT_FALSE(w->MailPage().SendMailGB->isEnabled());
            EXPECT_EQ(w->MailPage().MailRecipientListCG->Items(),
                      (QStringList{"Maren (Office PC)", "Ivo (Management)", "Pim (Technical)"}));
        }
    }
}

TEST_F(WindowFixture, FailingStepIsLoggedShownOnceAndEndsTheCreation) {
    // A file where the product folder belongs: the folder tree cannot be made.
    QFile block(docs + QStringLiteral("/Zentrivo"));
    // Creating an empty file at the product folder's path is enough to block the folder.
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    auto w = MakeWindow();
    // Exactly one box is expected, so the failure is reported once and not again by later steps.
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Error);
    EXPECT_TRUE(dialogs.Messages[0].Text.startsWith(QStringLiteral("Could not create the folder")));
    // Steps before the failure ran, the ones after it did not.
    EXPECT_TRUE(w->StatusPanels[0]->text().startsWith(QStringLiteral("Ver: ")));
    EXPECT_FALSE(w->MailPage().SendMailGB->isEnabled());
    EXPECT_TRUE(w->MailPage().FileTypeCB->Items().isEmpty());
    // No Version Check value is stored, so the first-start check time also comes after the failing
    // step.
    EXPECT_FALSE(hive.ReadValue(kKey, QStringLiteral("Version Check")).has_value());
    QFile log(tmp.filePath(QStringLiteral("Zentrivo Error.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Splitting on CRLF yields four pieces; the first three are checked and the fourth is whatever
    // follows the third separator.
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Error Time Stamp: ")));
    // A failure to create a folder is logged with the class EInOutError.
    EXPECT_EQ(lines[1], QStringLiteral("Error Class: EInOutError"));
    EXPECT_EQ(lines[2], QStringLiteral("Error Message: ") + dialogs.Messages[0].Text);
}

TEST_F(WindowFixture, MissingDocumentsFolderIsReported) {
    // Clearing Docs makes the fake system report no documents folder.
    system.Docs.clear();
    auto w = MakeWindow();
    EXPECT_EQ(dialogs.Texts(),
              QStringList{QStringLiteral("Could not find My Documents folder location.")});
    // The window still exists, but without a documents path.
    EXPECT_TRUE(w->DocsPathFileName.isEmpty());
}

// Start-up stops at the documents folder, before the stick watcher, the container converter
// and the store client would have been made: every control that is still reachable must work
// (or be disabled) instead of reaching for something that was never created.
TEST_F(WindowFixture, HalfBuiltWindowStaysUsable) {
    // Clearing Docs stops start-up early; DEV-ONE keeps the Dev Tools buttons reachable.
    system.Docs.clear();
    system.Name = QStringLiteral("DEV-ONE"); // Dev Tools shown
    const QString stick = tmp.filePath(QStringLiteral("sticks/e"));
    QDir().mkpath(stick);
    // A drive with a label, file system and size is present before the window is made.
    drives.Insert({stick, QStringLiteral("BOARDS"), QStringLiteral("FAT32"), 4000000000});
    // A file with invalid content, so the Dev Tools writes are expected to end in a message.
    const QString container = tmp.filePath(QStringLiteral("fw.24d"));
    QFile f(container);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a container");
    f.close();

    auto w = MakeWindow();
    ASSERT_EQ(dialogs.Texts(),
              QStringList{QStringLiteral("Could not find My Documents folder location.")});
    // The write group starts disabled even though a drive is present.
    EXPECT_FALSE(w->StickPanel().USBWriteGB->isEnabled());
    // Cleared so that the checks below see only the boxes raised by the handlers.
    dialogs.Messages.clear();

    // The handlers behind the write button, the stick list and the Dev Tools buttons.
    w->Guard([&] { w->USBWriteGBClick(); });
    // Each write must finish on its worker before the next handler runs.
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    w->Guard([&] { w->USBStickRGClick(0); });
    w->Guard([&] { w->WriteWipeFileGBClick(); });
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    w->Boards().ChooseContainer(container);
    w->DevTools().Write2HexGB->click();
    ASSERT_TRUE(WaitForJobs(*w));
    w->DevTools().Write2DfuGB->click();
    ASSERT_TRUE(WaitForJobs(*w));
    // At least one box must appear, and none may mention a null object.
    EXPECT_FALSE(dialogs.Messages.isEmpty());
    for (const auto& m : dialogs.Messages)
        EXPECT_FALSE(m.Text.contains(QStringLiteral("null"), Qt::CaseInsensitive))
            << m.Text.toStdString();

    // A stick that arrives now is listed and can be chosen.
    monitor.Fire(TUsbChange::Arrival);
    ASSERT_EQ(w->StickPanel().USBStickRG->Items().size(), 1);
    w->Guard([&] { w->USBStickRGClick(0); });
    // Choosing the newly listed stick enables writing.
    EXPECT_TRUE(w->StickPanel().USBWriteGB->isEnabled());
}

TEST_F(WindowFixture, ScreenshotOfEveryBoardPage) {
    // DEV-ONE makes the Dev Tools page part of the screenshots.
    system.Name = QStringLiteral("DEV-ONE");
    auto w = MakeWindow();
    w->show();
    // Screenshots go into the build directory, one file per board page, named by the page's object
    // name.
    const QString out = QStringLiteral(ZENTRIVO_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(out);
    for (int i = 0; i < w->AdvPager->count(); ++i) {
        w->AdvPager->setCurrentIndex(i);
        // Processing events lets the new page lay out and paint before it is grabbed.
        QApplication::processEvents();
        const QString file =
            out + QStringLiteral("/main_%1.png").arg(w->AdvPager->widget(i)->objectName());
        ASSERT_TRUE(w->grab().save(file)) << file.toStdString();
        // More than 1000 bytes guards against a trivially empty image.
        EXPECT_GT(QFileInfo(file).size(), 1000);
    }
}

struct ProgramFixture : WindowFixture {
    // The lock directory lives under the temporary folder, so test runs do not share a lock with
    // any other copy.
    QString lockDir = tmp.filePath(QStringLiteral("run"));
    TProgramEnv Env() { return ProgramEnvironment(lockDir); }
};

TEST_F(ProgramFixture, SecondCopyWarnsAndCreatesNoWindow) {
    QDir().mkpath(lockDir);
    // The test takes the named lock first, as a running copy would.
    TNamedMutex running(QStringLiteral("Zentrivo"), lockDir);
    ASSERT_TRUE(running.Acquire());
    TProgramEnv env = Env();
    bool looped = false;
    env.RunLoop = [&](TMainFrm&, TOKRightDlg&, TAboutBox&) {
        looped = true;
        return 0;
    };
    // ProgramEntry returns 0, and looped stays false, which proves RunLoop was never called.
    EXPECT_EQ(ProgramEntry(env), 0);
    EXPECT_FALSE(looped);
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("Program already running"));
    EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("Zentrivo"));
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Warning);
    // No product folder is made, so the running-copy check happens before any start-up step.
    EXPECT_FALSE(QFileInfo::exists(docs + QStringLiteral("/Zentrivo")));
    // The test still owns its lock: the second copy neither took it nor released it.
    EXPECT_TRUE(running.Owned());
}

TEST_F(ProgramFixture, FirstStartShowsTheSplashWhichClosesItself) {
    // With this DWord stored, WebUpdate1 logging is expected to be on.
    hive.WriteValue(kKey, QStringLiteral("Log WebUpdate"), THiveValue::DWord(5));
    TProgramEnv env = Env();
    QString label;
    bool logging = false;
    env.RunLoop = [&](TMainFrm& main, TOKRightDlg& web, TAboutBox& about) {
        // Values are captured inside the callback because the windows are gone once ProgramEntry
        // returns.
        label = about.UpdateLBL->text();
        logging = main.WebUpdate1.Logging();
        EXPECT_EQ(web.windowTitle(), QStringLiteral("Web File List"));
        // The splash is already hidden when the loop runs, because it has closed itself.
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.VersionLBL->text(),
                  QStringLiteral("Version : ") + TVersionInfo::Program().FileVersion);
        // Returning 7 shows that ProgramEntry passes the loop's result back as its own.
        return 7;
    };
    EXPECT_EQ(ProgramEntry(env), 7);
    // A first start stores the check time, so the splash reports a recent check.
    EXPECT_EQ(label, QStringLiteral("Updates Checked Recently"));
    EXPECT_TRUE(logging);
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
    // The lock is free again once the program has ended.
    TNamedMutex after(QStringLiteral("Zentrivo"), lockDir);
    // Acquiring succeeds only because ProgramEntry released the lock on exit.
    EXPECT_TRUE(after.Acquire());
}

// A box opened while the Web File List window (which stays on top) is open belongs to it,
// so it is never hidden behind it; otherwise to the splash while that is alone, else to
// the main window. The windows are forgotten before they go.
TEST_F(ProgramFixture, DialogsGoInFrontOfTheWindowInUse) {
    TProgramEnv env = Env();
    // The program does not show the splash, so the test shows and hides it itself.
    env.ShowAboutBox = false;
    QString boxParent; // the parent's name, taken while the windows exist
    env.RunLoop = [&](TMainFrm& main, TOKRightDlg& web, TAboutBox& about) {
        // ParentSource is set only while the windows exist; returning early avoids calling an
        // empty function.
        EXPECT_TRUE(dialogs.ParentSource);
        if (!dialogs.ParentSource)
            return 1;
        // The timer is stopped so the splash cannot close itself during the checks.
        about.Timer->stop();
        about.show(); // the splash, before the main window shows
        EXPECT_EQ(dialogs.ParentSource(), &about);
        about.hide();
        main.show();
        EXPECT_EQ(dialogs.ParentSource(), &main);
        web.show();
        EXPECT_EQ(dialogs.ParentSource(), &web);

        // The real boxes take that window as their parent.
        TQtUserDialogs real;
        // Real dialogs given the same source must choose the same parent.
        real.SetParentSource(dialogs.ParentSource);
        EXPECT_EQ(real.DialogParent(), &web);
        // A zero-delay timer runs once the modal box's own event loop starts. It records the
        // parent's name and closes the box with Ok; otherwise Message would block the test.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxParent = box->parentWidget() ? box->parentWidget()->objectName() : "none";
                box->done(QMessageBox::Ok);
            }
        });
        real.Message(QStringLiteral("6 Files Downloaded"), TMsgIcon::Information, TMsgButtons::Ok,
                     QString());

        // Once the web list is hidden, boxes go back to the main window.
        web.hide();
        EXPECT_EQ(dialogs.ParentSource(), &main);
        return 0;
    };
    EXPECT_EQ(ProgramEntry(env), 0);
    // "OKRightDlg" is the web list dialog's object name.
    EXPECT_EQ(boxParent, QStringLiteral("OKRightDlg"));
    // ProgramEntry clears the source before the windows go.
    EXPECT_FALSE(dialogs.ParentSource);
}

// The main buttons carry an icon (the theme's, else the style's), with the caption kept.
TEST_F(WindowFixture, MainButtonsCarryIcons) {
    auto w = MakeWindow();
    // Each of these six buttons must be found as a QToolButton.
    for (const char* name : {"BrowseFileGB", "WriteWipeFileGB", "USBWriteGB", "SendMailGB",
                             "DropBoxConnectGB", "HelpGB"}) {
        SCOPED_TRACE(name);
        auto* b = w->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_FALSE(b->text().isEmpty());
        // A style other than icon-only keeps the caption visible next to the icon.
        EXPECT_NE(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
}
