// A large write onto a slow stick: the window keeps answering, shows how far the write is,
// takes a Cancel that leaves the stick as it was, and waits for the write when it closes.
#include "app/main_window.h"
#include "app/pages/board_pages.h"
#include "app/pages/stick_panel.h"
#include "support/quoted_texts.h"
#include "usb/stick_writer.h"
#include "usb/usb_messages.h"
#include "usb/write_history.h"

#include <QAction>
#include <QDirIterator>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <chrono>
#include <thread>

#include "app/window_fixture.h"
#include "support/test_files.h"

namespace {

constexpr qint64 kLarge = 24 << 20; // 24 pieces to copy, 384 reads back

struct SlowStickFixture : MainWindowFixture {
    QString Root;
    QString Source;
    const QByteArray kOld = QByteArrayLiteral("the application the board has now");
    const QString kTarget = QStringLiteral("/K310_bin/K310V4.bin");

    // A window on the K310 page, its plan a large application, the stick chosen; each piece
    // the stick takes costs `pieceMs` (the copy's pieces are 1 MiB, the read-back's 64 KiB).
    std::unique_ptr<TMainFrm> SlowWriteWindow(int pieceMs) {
        Root = tmp.filePath(QStringLiteral("sticks/e"));
        QDir().mkpath(Root);
        if (drives.Sticks.isEmpty())
            drives.Insert({Root, QStringLiteral("FIRMWARE"), QStringLiteral("FAT32"), 4000000000});
        Source = tmp.filePath(QStringLiteral("pc/K310V4_Main.kfwf"));
        QByteArray content(kLarge, Qt::Uninitialized);
        for (qint64 i = 0; i < kLarge; ++i)
            content[i] = char((i * 131) >> 3);
        WriteAll(Source, content);
        WriteAll(Root + kTarget, kOld);
        auto w = std::make_unique<TMainFrm>(Services());
        ShowPage(*w, w->Boards().K310Page);
        w->Boards().SetSourceFile(Source);
        ChooseStick(*w, 0);
        w->StickPanel().Writer()->SetPieceHook([pieceMs](qint64 done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(
                done % (1 << 20) == 0 && done <= kLarge ? pieceMs : pieceMs / 8));
        });
        dialogs.Messages.clear();
        return w;
    }

    static bool ProgressShown(TMainFrm& w) {
        return w.StickPanel().WriteProgressPB->isVisibleTo(&w) &&
               w.StickPanel().CancelWriteGB->isVisibleTo(&w);
    }
    static bool ProgressHidden(TMainFrm& w) {
        return !w.StickPanel().WriteProgressPB->isVisibleTo(&w) &&
               !w.StickPanel().CancelWriteGB->isVisibleTo(&w);
    }
};

// The bar shows, moves and goes; nothing that would change the write can be used while it
// runs; the window's timer never waits long.
TEST_F(SlowStickFixture, WindowKeepsTickingWhileALargeWriteRuns) {
    auto w = SlowWriteWindow(60);
    TStickPanel& p = w->StickPanel();
    w->StickPanel().USBWriteGB->click();
    ASSERT_TRUE(p.Writing()); // the click returned with the write under way
    TTickGaps gaps;
    RunWhileJobs(*w, 800);
    ASSERT_TRUE(p.Writing());
    EXPECT_TRUE(ProgressShown(*w));
    EXPECT_GT(p.WriteProgressPB->value(), 0);
    EXPECT_LT(p.WriteProgressPB->value(), 1000);
    for (QWidget* c : std::initializer_list<QWidget*>{
             p.USBWriteGB, p.WriteWipeFileGB, p.USBStickRG, p.SerialNumberEDT,
             w->Boards().BrowseFileGB, w->Boards().PCBVersionRG,
             w->Boards().Frame(stK310)->FilesonPCSG, w->Boards().Frame(stK310)->FilesonUSBSG})
        EXPECT_FALSE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_FALSE(w->Eject1->isEnabled());
    // Another write asked for by other means is refused with a sentence.
    w->Guard([&] { w->USBWriteGBClick(); });
    ASSERT_EQ(dialogs.Texts(), QStringList{usbtext::WriteRunning});
    dialogs.Messages.clear();

    ASSERT_TRUE(WaitForJobs(*w));
    EXPECT_GT(gaps.Ticks, 50);
    RecordProperty("LongestTickGapMs", int(gaps.Longest));
    EXPECT_LT(gaps.Longest, kWindowStallLimitMs)
        << "the window stood still for " << gaps.Longest << " ms";
    ASSERT_EQ(dialogs.Messages.size(), 1) << dialogs.Texts().join('|').toStdString();
    EXPECT_TRUE(dialogs.Messages[0].Text.startsWith(quoted::FileCopied));
    EXPECT_EQ(ReadAll(Root + kTarget), ReadAll(Source));
    EXPECT_TRUE(ProgressHidden(*w));
    EXPECT_TRUE(p.USBWriteGB->isEnabled());
    EXPECT_TRUE(w->Boards().BrowseFileGB->isEnabled());
    EXPECT_TRUE(p.USBStickRG->isEnabled());
    EXPECT_TRUE(w->Eject1->isEnabled());
}

// Cancel in the copy and in the read-back: the stick is byte for byte as before, no
// temporary file is left, the user is told, and the history says cancelled.
TEST_F(SlowStickFixture, CancelLeavesTheStickAsItWas) {
    struct Case {
        const char* name;
        int atPermille; // cancel once the bar is past this
    };
    auto w = SlowWriteWindow(40);
    const QStringList before = FilesBelow(Root);
    int records = 0;
    for (const Case c : {Case{"copying", 100}, Case{"reading back", 600}}) {
        SCOPED_TRACE(c.name);
        dialogs.Messages.clear();
        TStickPanel& p = w->StickPanel();
        p.USBWriteGB->click();
        QElapsedTimer t;
        t.start();
        while (p.WriteProgressPB->value() <= c.atPermille && p.Writing() && t.elapsed() < 60000)
            RunWhileJobs(*w, 20);
        ASSERT_TRUE(p.Writing());
        ASSERT_TRUE(ProgressShown(*w));
        p.CancelWriteGB->click();
        ASSERT_TRUE(WaitForJobs(*w, 60000));
        ASSERT_EQ(dialogs.Messages.size(), 1) << dialogs.Texts().join('|').toStdString();
        EXPECT_EQ(dialogs.Messages[0].Text, usbtext::WriteCancelled);
        EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Information);
        EXPECT_EQ(ReadAll(Root + kTarget), kOld);
        EXPECT_EQ(FilesBelow(Root), before);
        EXPECT_TRUE(ProgressHidden(*w));
        EXPECT_TRUE(p.USBWriteGB->isEnabled());
        const TWriteHistoryContents h = TWriteHistory(HistoryPath()).Read();
        ASSERT_EQ(h.Records.size(), ++records);
        EXPECT_EQ(h.Records.last().Outcome, "cancelled");
        EXPECT_EQ(h.Records.last().Reason.section(QLatin1Char(' '), 0, 3),
                  usbtext::WriteCancelled.section(QLatin1Char(' '), 0, 3));
    }
}

// Closing the window cancels the write and waits for it; the stick keeps the old file and
// nobody is asked anything. A window destroyed mid-write waits too.
TEST_F(SlowStickFixture, ClosingTheWindowCancelsTheWriteAndWaits) {
    auto w = SlowWriteWindow(60);
    w->show();
    const QStringList before = FilesBelow(Root);
    w->StickPanel().USBWriteGB->click();
    RunWhileJobs(*w, 300);
    ASSERT_TRUE(w->StickPanel().Writing());
    EXPECT_FALSE(w->close()); // not while the write runs
    ASSERT_TRUE(WaitForJobs(*w, 60000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(ReadAll(Root + kTarget), kOld);
    EXPECT_EQ(FilesBelow(Root), before);
    const TWriteHistoryContents h = TWriteHistory(HistoryPath()).Read();
    ASSERT_EQ(h.Records.size(), 1);
    EXPECT_EQ(h.Records[0].Outcome, "cancelled");

    auto w2 = SlowWriteWindow(60);
    w2->StickPanel().USBWriteGB->click();
    RunWhileJobs(*w2, 300);
    ASSERT_TRUE(w2->StickPanel().Writing());
    QElapsedTimer t;
    t.start();
    w2.reset();
    EXPECT_LT(t.elapsed(), 20000);
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(ReadAll(Root + kTarget), kOld);
    EXPECT_EQ(FilesBelow(Root), before);
}

// The stick pulled in the middle of a large write: the copy error with its reason, never a
// success, the history says failed, and the stick leaves the list.
TEST_F(SlowStickFixture, StickPulledMidWriteIsACopyError) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps a folder whose file is open: removing the stick's folder "
                    "cannot stand in for pulling it there";
#endif
    auto w = SlowWriteWindow(60);
    TStickPanel& p = w->StickPanel();
    p.USBWriteGB->click();
    RunWhileJobs(*w, 400);
    ASSERT_TRUE(p.Writing());
    drives.Sticks.clear();
    ASSERT_TRUE(QDir(Root).removeRecursively());
    monitor.Fire(TUsbChange::Removal);
    ASSERT_TRUE(WaitForJobs(*w, 60000));
    ASSERT_EQ(dialogs.Messages.size(), 1) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(dialogs.Messages[0].Text,
              usbtext::FileCopyError + QLatin1Char('\n') + usbtext::StickRemoved);
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Error);
    EXPECT_FALSE(QFileInfo::exists(Root));
    EXPECT_TRUE(w->Sticks()->Items().isEmpty());
    const TWriteHistoryContents h = TWriteHistory(HistoryPath()).Read();
    ASSERT_EQ(h.Records.size(), 1);
    EXPECT_EQ(h.Records[0].Outcome, "failed");
    EXPECT_TRUE(ProgressHidden(*w));
}

} // namespace
