// What "Write To USB Stick" writes must always be the page's own choice: the selection per
// page and PCB version, foreign files refused, the keyboard, the stick choice, the line that
// tells what a write will do, the V8800 container list and a window that fits.
#include "app/window_fixture.h"
#include "formats/format_fixtures.h"
#include "support/host_paths.h"
#include "support/quoted_texts.h"
#include "support/test_files.h"
#include "usb/usb_messages.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <functional>

namespace {

struct WriteSafetyFixture : MainWindowFixture {
    QString product = docs + QStringLiteral("/Zentrivo/");

    QString AddStick(const QString& name) {
        const QString root = tmp.filePath(QStringLiteral("sticks/") + name);
        QDir().mkpath(root);
        drives.Insert({root, name.toUpper(), QStringLiteral("FAT32"), 4000000000});
        return root;
    }
    std::unique_ptr<TMainFrm> MakeWindow() {
        auto w = std::make_unique<TMainFrm>(Services());
        EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
        w->show();
        return w;
    }
};

// The three ways the previous selection used to reach another target.
TEST_F(WriteSafetyFixture, SelectionBelongsToItsPageAndPcbVersion) {
    WriteAll(product + QStringLiteral("K310_mf/K310V4_Main_ADS16209_2Len.kfwf"), "k310 v4");
    struct Case {
        const char* name;
        std::function<void(TMainFrm&)> afterChoosing;
        QString caption;
    };
    const Case cases[] = {
        {"another page", [](TMainFrm& w) { ShowPage(w, w.Boards().W310Page); },
         QStringLiteral("No File Selected for W310")},
        {"another PCB version", [](TMainFrm& w) { w.PCBVersionRGClick(av3c); },
         QStringLiteral("No File Selected for K310 PCB V3c")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drives.Sticks.clear();
        const QString root = AddStick(QStringLiteral("e"));
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        dialogs.Messages.clear();
        auto w = MakeWindow();
        ShowPage(*w, w->Boards().K310Page);
        QTableWidget* grid = w->Boards().K310Frame->FilesonPCSG;
        int row = -1;
        for (int r = 2; r < grid->rowCount(); ++r)
            if (grid->item(r, 2) && grid->item(r, 2)->text() != QStringLiteral("File Not Found"))
                row = r;
        ASSERT_GE(row, 2);
        emit grid->cellClicked(row, 1);
        ASSERT_TRUE(
            w->Boards().SourceFile().endsWith(QStringLiteral("K310V4_Main_ADS16209_2Len.kfwf")));
        ChooseStick(*w, 0);

        c.afterChoosing(*w);
        EXPECT_TRUE(w->Boards().SourceFile().isEmpty());
        EXPECT_EQ(w->ToolBarCaption(), c.caption);
        w->StickPanel().USBWriteGB->click();
        ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
        EXPECT_EQ(dialogs.Texts(), QStringList{quoted::NoApplication});
        EXPECT_TRUE(FilesBelow(root).isEmpty()) << FilesBelow(root).join(' ').toStdString();

        // Back on K310 V4 the choice made there is still there.
        ShowPage(*w, w->Boards().V8800ListPage);
        ShowPage(*w, w->Boards().K310Page);
        EXPECT_TRUE(
            w->Boards().SourceFile().endsWith(QStringLiteral("K310V4_Main_ADS16209_2Len.kfwf")));
        EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
    }
}

// A browse into a folder without catalogue files offers any file; one of another family is
// refused with its name and family, and the stick is not touched.
TEST_F(WriteSafetyFixture, AnotherFamilysFileIsRefusedBeforeTheStickIsTouched) {
    const QString root = AddStick(QStringLiteral("e"));
    const QString relay = tmp.filePath(QStringLiteral("elsewhere/W310V3a.wfwf"));
    WriteAll(relay, "relay board");
    auto w = MakeWindow();
    ShowPage(*w, w->Boards().K310Page);
    dialogs.FileAnswers.push_back(relay);
    w->Boards().BrowseFileGB->click();
    ASSERT_EQ(w->Boards().SourceFile(), relay);
    ChooseStick(*w, 0);
    w->StickPanel().USBWriteGB->click();
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_TRUE(dialogs.Messages[0].Text.contains(QStringLiteral("W310V3a.wfwf")));
    EXPECT_TRUE(dialogs.Messages[0].Text.contains(QStringLiteral("W310")));
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Error);
    EXPECT_TRUE(FilesBelow(root).isEmpty());
}

TEST_F(WriteSafetyFixture, KeyboardChoosesTheRowItMovesTo) {
    for (const char* f : {"K310V4_Main_ADS16209_2Len.kfwf", "K310V4_Main_ADS16209.kfwf"})
        WriteAll(product + QStringLiteral("K310_mf/") + QString::fromLatin1(f), f);
    auto w = MakeWindow();
    ShowPage(*w, w->Boards().K310Page);
    QTableWidget* grid = w->Boards().K310Frame->FilesonPCSG;
    emit grid->cellClicked(2, 1);
    const QString first = w->Boards().SourceFile();
    // What the arrow keys do to the grid: the current cell moves to the next row.
    grid->setFocus();
    grid->setCurrentCell(3, 1);
    EXPECT_NE(w->Boards().SourceFile(), first);
    const auto& listing = *w->Boards().Listing(stK310);
    EXPECT_EQ(w->Boards().SourceFile(), listing.Rows[1].Click->SourceFile);
    EXPECT_EQ(w->ToolBarCaption(), listing.Rows[1].Click->Caption);
    const QModelIndexList selected = grid->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 3);
}

TEST_F(WriteSafetyFixture, StickChoiceSurvivesAnotherDevice) {
    const QString e = AddStick(QStringLiteral("e"));
    auto w = MakeWindow();
    ChooseStick(*w, 0);
    // A phone arrives and goes again; the chosen stick stays.
    const QString f = AddStick(QStringLiteral("f"));
    monitor.Fire(TUsbChange::Arrival);
    EXPECT_EQ(w->Sticks()->xUSBDrv(), e);
    EXPECT_EQ(w->StickPanel().USBStickRG->ItemIndex(), 0);
    EXPECT_TRUE(w->StickPanel().USBWriteGB->isEnabled());
    drives.Remove(f);
    monitor.Fire(TUsbChange::Removal);
    EXPECT_EQ(w->Sticks()->xUSBDrv(), e);
    EXPECT_TRUE(w->StickPanel().USBWriteGB->isEnabled());
    // The chosen stick itself leaving drops the choice.
    drives.Remove(e);
    monitor.Fire(TUsbChange::Removal);
    EXPECT_EQ(w->Sticks()->xUSBDrv(), QStringLiteral("-"));
    EXPECT_FALSE(w->StickPanel().USBWriteGB->isEnabled());
}

TEST_F(WriteSafetyFixture, WritePlanFollowsPageVersionAndStick) {
    WriteAll(product + QStringLiteral("K310_mf/K310V4_Main_ADS16209_2Len.kfwf"), "k310");
    const QString container = product + QStringLiteral("V8800_mf/fw.24d");
    WriteAll(container, fx::SmallContainer());
    AddStick(QStringLiteral("e"));
    AddStick(QStringLiteral("f")); // two sticks: none chosen until the user does
    auto w = MakeWindow();
    QLabel* plan = w->findChild<QLabel*>(QStringLiteral("WritePlanLBL"));
    ASSERT_NE(plan, nullptr);
    ShowPage(*w, w->Boards().K310Page);
    EXPECT_TRUE(plan->text().startsWith(QStringLiteral("Nothing selected")))
        << plan->text().toStdString();
    emit w->Boards().K310Frame->FilesonPCSG->cellClicked(3, 1);
    // The file's name first, its folder last: a narrow line loses the folder, not the name.
    EXPECT_TRUE(plan->text().startsWith(QStringLiteral("Write K310V4_Main_ADS16209_2Len.kfwf (")))
        << plan->text().toStdString();
    EXPECT_TRUE(
        plan->text()
            .section('\n', 0, 0)
            .endsWith(QStringLiteral(" from ") + QDir::toNativeSeparators(product + "K310_mf/")));
    EXPECT_TRUE(plan->text().contains(QStringLiteral("<no stick chosen>")));
    ChooseStick(*w, 0);
    EXPECT_TRUE(plan->text().contains(QStringLiteral("to E, ") +
                                      QDir::toNativeSeparators("K310_bin/K310V4.bin")))
        << plan->text().toStdString();
    EXPECT_EQ(plan->toolTip(),
              QDir::toNativeSeparators(product + "K310_mf/K310V4_Main_ADS16209_2Len.kfwf"));
    w->PCBVersionRGClick(av3d);
    EXPECT_TRUE(plan->text().startsWith(QStringLiteral("Nothing selected")));
    EXPECT_TRUE(plan->text().contains(QStringLiteral("K310V3d.bin")));
    ShowPage(*w, w->Boards().V8800ListPage);
    emit w->Boards().V8800Frame->FilesonPCSG->cellClicked(2, 1);
    w->StickPanel().SerialNumberEDT->setText(QStringLiteral("1234"));
    EXPECT_TRUE(plan->text().contains(QStringLiteral("fw.24d")));
    EXPECT_TRUE(plan->text().endsWith(QStringLiteral("crane_fw.24h, serial 1234")))
        << plan->text().toStdString();
    // Back on a page, its own choice is shown again.
    ShowPage(*w, w->Boards().K310Page);
    ShowPage(*w, w->Boards().V8800ListPage);
    EXPECT_TRUE(plan->text().contains(QStringLiteral("fw.24d"))) << plan->text().toStdString();
    ShowPage(*w, w->eMailPage);
    EXPECT_FALSE(plan->isVisible());
}

// "Write To USB Stick" does not move from page to page: what takes turns beside it (the
// PCB version group, the wipe button and the serial number box) keeps its width.
TEST_F(WriteSafetyFixture, WriteButtonKeepsItsPlaceOnEveryPage) {
    auto w = MakeWindow();
    QList<int> places;
    for (QWidget* page : {w->Boards().V8800ListPage, w->Boards().K310Page, w->Boards().P310Page,
                          w->Boards().W310Page, w->Boards().HX310Page, w->Boards().K310Page}) {
        ShowPage(*w, page);
        QApplication::processEvents();
        places << w->StickPanel().USBWriteGB->mapTo(w.get(), QPoint()).x();
        EXPECT_EQ(places.last(), places.first()) << page->objectName().toStdString();
    }
}

TEST_F(WriteSafetyFixture, V8800PageListsItsContainersNewestFirst) {
    const QString folder = product + QStringLiteral("V8800_mf/");
    const QDateTime now = QDateTime::currentDateTime();
    struct File {
        const char* name;
        QByteArray bytes;
        int ageDays;
    };
    const File files[] = {{"old.24d", fx::SmallContainer(), 30},
                          {"new.24d", fx::SmallContainer(), 1},
                          {"broken.24d", QByteArray("not a container"), 10}};
    for (const File& f : files) {
        WriteAll(folder + QString::fromLatin1(f.name), f.bytes);
        QFile file(folder + QString::fromLatin1(f.name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addDays(-f.ageDays), QFileDevice::FileModificationTime));
    }
    WriteAll(folder + QStringLiteral("notes.txt"), "not listed");
    const QString root = AddStick(QStringLiteral("e"));
    auto w = MakeWindow();
    QTableWidget* grid = w->Boards().V8800Frame->FilesonPCSG;
    ASSERT_EQ(grid->rowCount(), 5);
    const QStringList names{grid->item(2, 1)->text(), grid->item(3, 1)->text(),
                            grid->item(4, 1)->text()};
    EXPECT_EQ(names, (QStringList{"new.24d", "broken.24d", "old.24d"}));
    EXPECT_EQ(grid->item(2, 4)->text(), QStringLiteral("OK"));
    EXPECT_NE(grid->item(3, 4)->text(), QStringLiteral("OK"));
    EXPECT_FALSE(grid->item(2, 2)->text().isEmpty());
    EXPECT_FALSE(grid->item(2, 3)->text().isEmpty());

    // A click chooses as the browse does.
    emit grid->cellClicked(2, 1);
    EXPECT_EQ(w->Boards().Container(), folder + QStringLiteral("new.24d"));
    EXPECT_EQ(w->Boards().NL9000FileLBL->Data(), QStringLiteral("new.24d"));
    EXPECT_EQ(w->ToolBarCaption(), QStringLiteral("Selected File - [new.24d] from Path [") +
                                       QDir::toNativeSeparators(folder) + QLatin1Char(']'));
    EXPECT_EQ(info.ReturnVariable(ivBROWSEBASEPATH).toString(), QDir::toNativeSeparators(folder));
    ChooseStick(*w, 0);
    w->StickPanel().USBWriteGB->click();
    ASSERT_TRUE(WaitForJobs(*w)); // the write runs on its worker
    EXPECT_EQ(FirstLines(dialogs), QStringList{quoted::FileCopied});
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/V88_bin/crane_fw.24h")).isFile());
}

TEST_F(WriteSafetyFixture, LongCaptionIsElidedAndTheTabsStayReachable) {
    auto w = MakeWindow();
    const QString path =
        QStringLiteral("Selected File - [K310V4_Main_ADS16209_2Len.kfwf] from Path [") +
        QString(300, QLatin1Char('x')) + QLatin1Char(']');
    w->SetToolBarCaption(path);
    QApplication::processEvents();
    EXPECT_EQ(w->ToolBarCaption(), path); // the whole text is kept
    QTabBar* tabs = w->AdvToolBarPager1->tabBar();
    const auto tabsWhole = [&](const std::string& where) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            const QRect r = tabs->tabRect(i);
            EXPECT_TRUE(tabs->rect().contains(r)) << where << " tab " << i;
            EXPECT_LE(tabs->mapTo(w.get(), r.bottomRight()).x(), w->width()) << where;
        }
    };
    tabsWhole("as opened");
    EXPECT_LE(w->width(), 1280);

    // The caption gives way first: at every width with room for the whole tabs beside the
    // least corner, no tab is cut or hidden behind scroll arrows.
    w->show();
    QWidget* corner = w->ToolBarCorner;
    QWidget* left = w->AdvToolBarPager1->cornerWidget(Qt::TopLeftCorner);
    const int least = w->minimumSizeHint().width();
    for (int width = least; width <= 1280; width += 37) {
        w->resize(width, w->height());
        QApplication::processEvents();
        const std::string where = "at width " + std::to_string(w->width());
        const int need = (left && left->isVisible() ? left->width() : 0) +
                         tabs->sizeHint().width() + corner->minimumSizeHint().width();
        if (w->AdvToolBarPager1->width() >= need)
            tabsWhole(where);
        EXPECT_LE(corner->geometry().right(), w->AdvToolBarPager1->width()) << where;
        EXPECT_GE(corner->width(), corner->minimumSizeHint().width()) << where;
    }
}

// At 150 % text scaling every logical pixel takes 1.5 screen pixels: the least window on
// every page must fit 1280 x 800 / 1.5, less a title bar and a task bar. It can be resized.
TEST_F(WriteSafetyFixture, WindowFitsAndResizes) {
    auto w = MakeWindow();
    EXPECT_NE(w->minimumSize(), w->maximumSize());
    for (QWidget* page : {w->Boards().V8800ListPage, w->Boards().K310Page, w->Boards().P310Page,
                          w->Boards().W310Page, w->Boards().HX310Page, w->eMailPage}) {
        ShowPage(*w, page);
        QApplication::processEvents();
        const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
        EXPECT_LE(least.width(), 1280 * 2 / 3) << page->objectName().toStdString();
        EXPECT_LE(least.height(), 800 * 2 / 3 - 40) << page->objectName().toStdString();
    }
    w->resize(1200, 700);
    EXPECT_EQ(w->size(), QSize(1200, 700));
    // The description column takes the spare width.
    ShowPage(*w, w->Boards().K310Page);
    QTableWidget* grid = w->Boards().K310Frame->FilesonPCSG;
    EXPECT_GT(grid->columnWidth(1), grid->columnWidth(2));
}

TEST_F(WriteSafetyFixture, FreshAccountGetsTheWholeFolderPath) {
    QDir(docs).removeRecursively(); // no documents folder yet
    auto w = MakeWindow();
    for (const char* f : {"K310_mf", "P310_mf", "W310_mf", "V8800_mf", "HX310_mf"})
        EXPECT_TRUE(QFileInfo(product + QString::fromLatin1(f)).isDir()) << f;
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
}

} // namespace
