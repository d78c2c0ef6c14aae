// The stick tools in the main window: every write recorded, the USB grid showing the stick,
// eject after writing, the History window from the Tools row.
#include "app/history_window.h"
#include "app/pages/stick_eject_flow.h"
#include "app/pages/stick_grid.h"
#include "app/window_fixture.h"
#include "support/test_files.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QToolButton>

namespace {

struct StickToolsFixture : MainWindowFixture {
    QStringList Ejected;
    std::unique_ptr<TMainFrm> Window() {
        TMainFrmServices s = Services();
        s.Eject = [this](const QString& root) {
            Ejected << root;
            drives.Remove(root);
            return TOutcome::Success();
        };
        auto w = std::make_unique<TMainFrm>(s);
        w->show();
        return w;
    }
    void Settle(TMainFrm& w) {
        QElapsedTimer t;
        t.start();
        while (w.StickGrids().Reader().Busy() && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
    }
};

TEST_F(StickToolsFixture, WriteIsRecordedShownAndEjectedWhenAsked) {
    const QString root = tmp.filePath("stick");
    QDir().mkpath(root);
    drives.Insert({root, "FIRMWARE", "FAT32", 1 << 30});
    const QString source = docs + "/Zentrivo/W310_mf/W310V3a_Standard_Main.wfwf";
    WriteAll(source, "relay board");
    auto w = Window();
    ShowPage(*w, w->Boards().W310Page);
    QTableWidget* grid = w->Boards().Frame(stW310)->FilesonUSBSG;
    const QString chosen = w->StickPanel().ChosenRoot(); // a lone stick may be chosen already
    EXPECT_EQ(grid->isHidden(), chosen.isEmpty() || chosen == "-");
    ChooseStick(*w, 0);
    Settle(*w);
    EXPECT_FALSE(grid->isHidden());
    EXPECT_EQ(grid->item(2, 1)->text(), "No Files Found!!");

    w->Boards().ChooseRow(stW310, 2);
    w->USBWriteGBClick();
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    Settle(*w);
    EXPECT_TRUE(grid->item(2, 1)->text().startsWith("W310V3a.bin: Main Relayboard Standard, "
                                                    "written here on "))
        << grid->item(2, 1)->text().toStdString();
    const TWriteHistoryContents h = TWriteHistory(HistoryPath()).Read();
    ASSERT_EQ(h.Records.size(), 1);
    EXPECT_EQ(h.Records[0].Outcome, "written");
    EXPECT_TRUE(Ejected.isEmpty());

    // Remembered in the settings; the next write ejects the stick, which leaves the list.
    w->EjectAfterWritingCB->trigger();
    EXPECT_EQ(info.ReturnVariable(ivEJECTAFTERWRITING), QVariant(true));
    dialogs.Messages.clear();
    w->USBWriteGBClick();
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    EXPECT_EQ(Ejected, QStringList{root});
    EXPECT_TRUE(w->Sticks()->Items().isEmpty());
    EXPECT_TRUE(grid->isHidden());
    EXPECT_EQ(dialogs.Texts().last(), ejecttext::Ejected(root));
    EXPECT_EQ(TWriteHistory(HistoryPath()).Read().Records.size(), 2);

    w->HistoryGB->click();
    ASSERT_NE(w->HistoryWindow(), nullptr);
    EXPECT_EQ(w->HistoryWindow()->HistorySG->rowCount(), 2);
}

} // namespace
