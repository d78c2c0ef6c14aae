// The History window and the stick grid's reader, without the board pages around them.
#include "app/history_window.h"
#include "app/pages/stick_grid.h"
#include "catalogue/pc_listing.h"
#include "support/scripted_dialogs.h"
#include "support/test_files.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>
#include <map>

namespace {

TWriteRecord Record(int n, const QString& family, const QString& root) {
    TWriteRecord r;
    r.Time = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC).addSecs(n);
    r.Action = QStringLiteral("write");
    r.Family = family;
    r.StickRoot = root;
    r.Outcome = QStringLiteral("written");
    r.Description = QStringLiteral("record %1").arg(n);
    return r;
}

struct HistoryFixture {
    QTemporaryDir Temp;
    ScriptedDialogs Dialogs;
    TWriteHistory History{Temp.filePath("history.jsonl")};
    HistoryFixture() {
        for (int n = 0; n < 5; ++n)
            EXPECT_TRUE(History.Append(
                Record(n, n % 2 ? "K310" : "W310", n < 3 ? "/media/a" : "/media/b")));
    }
    QStringList Descriptions(const THistoryWindow& w) const {
        QStringList out;
        for (int row = 0; row < w.HistorySG->rowCount(); ++row)
            out << w.HistorySG->item(row, 4)->text();
        return out;
    }
};

TEST(HistoryWindow, NewestFirstFiltersAndDamagedLines) {
    HistoryFixture f;
    WriteAll(f.Temp.filePath("history.jsonl"),
             ReadAll(f.Temp.filePath("history.jsonl")) + "{bad\n");
    THistoryWindow w(f.Dialogs, f.History.Path(), f.Temp.filePath("error.log"));
    EXPECT_EQ(f.Descriptions(w),
              (QStringList{"record 4", "record 3", "record 2", "record 1", "record 0"}));
    EXPECT_TRUE(w.HistoryStatusLBL->text().contains("1 damaged line"))
        << w.HistoryStatusLBL->text().toStdString();

    w.HistoryFamilyCB->setCurrentText("K310");
    EXPECT_EQ(f.Descriptions(w), (QStringList{"record 3", "record 1"}));
    ASSERT_EQ(w.HistoryStickCB->count(), 3); // all, /media/b (newest), /media/a
    w.HistoryStickCB->setCurrentIndex(w.HistoryStickCB->findData("/media/a"));
    EXPECT_EQ(f.Descriptions(w), (QStringList{"record 1"}));

    // A write recorded while the window is open shows after Reload, the filters kept.
    ASSERT_TRUE(f.History.Append(Record(9, "K310", "/media/a")));
    w.HistoryReloadGB->click();
    EXPECT_EQ(f.Descriptions(w), (QStringList{"record 9", "record 1"}));
}

TEST(HistoryWindow, ExportsTheRowsShown) {
    HistoryFixture f;
    THistoryWindow w(f.Dialogs, f.History.Path(), f.Temp.filePath("error.log"));
    w.HistoryFamilyCB->setCurrentText("W310");
    const QString csv = f.Temp.filePath("out/export.csv");
    QDir().mkpath(f.Temp.filePath("out"));
    f.Dialogs.SaveAnswers = {std::nullopt, csv, f.Temp.filePath("missing/folder/x.csv")};
    EXPECT_FALSE(w.ExportCsv()); // cancelled: nothing written
    EXPECT_FALSE(QFileInfo::exists(csv));
    EXPECT_TRUE(w.ExportCsv());
    EXPECT_EQ(ReadAll(csv), HistoryCsv(w.Shown()));
    EXPECT_EQ(ReadAll(csv).count("\r\n"), 1 + 3);
    EXPECT_TRUE(f.Dialogs.Messages.isEmpty());
    EXPECT_FALSE(w.ExportCsv()); // a folder that is not there: told, not silent
    ASSERT_EQ(f.Dialogs.Messages.size(), 1);
    EXPECT_EQ(f.Dialogs.Messages[0].Icon, TMsgIcon::Error);
    EXPECT_TRUE(f.Dialogs.Messages[0].Text.contains("could not be exported"));
}

// The reader hands its result back on the window's thread, and only the newest request's.
TEST(StickGrid, ReaderShowsTheNewestRequest) {
    QTemporaryDir t;
    const QString product = t.filePath("Zentrivo");
    WriteAll(product + "/K310_mf/K310V4_Main_ADS16209.kfwf", "main");
    WriteAll(t.filePath("a/K310_bin/K310V4.bin"), "main");
    WriteAll(t.filePath("b/K310_bin/K310V3d.bin"), "unknown bytes");
    QDir().mkpath(t.filePath("c"));

    TStickReader reader;
    QList<QPair<QString, QList<TStickFileReport>>> done;
    QObject::connect(&reader, &TStickReader::Done, [&](const auto& request, const auto& files) {
        done.append({request.StickRoot, files});
    });
    const auto request = [&](const QString& stick) {
        return TStickReader::TRequest{stK310, t.filePath(stick), product, t.filePath("h.jsonl")};
    };
    reader.Read(request("a"));
    EXPECT_TRUE(reader.Busy());
    reader.Read(request("b")); // waits, then is replaced
    reader.Read(request("c"));
    QElapsedTimer timer;
    timer.start();
    while ((reader.Busy() || done.isEmpty()) && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(done.size(), 1); // "a" was made stale by the newer requests, "b" replaced
    EXPECT_EQ(done[0].first, t.filePath("c"));
    EXPECT_TRUE(done[0].second.isEmpty());

    reader.Read(request("a"));
    while ((reader.Busy() || done.size() < 2) && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(done.size(), 2);
    QTableWidget grid(2, 4);
    ShowStickFiles(&grid, done[1].second, QLocale::c());
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.item(2, 0)->text(), "1");
    EXPECT_EQ(grid.item(2, 1)->text(), "K310V4.bin: Main K310 (V4)");
    EXPECT_EQ(grid.item(2, 2)->text(), DosDateText(done[1].second[0].DosDateTime, QLocale::c()));
    ShowStickFiles(&grid, {}, QLocale::c());
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.item(2, 1)->text(), "No Files Found!!");
    EXPECT_EQ(grid.item(2, 2), nullptr);
}

// The grid of the page shown shows the chosen stick; the others, and every grid without a
// stick, are hidden.
TEST(StickGrid, GridsFollowPageAndStick) {
    QTemporaryDir t;
    WriteAll(t.filePath("Zentrivo/W310_mf/W310V3a_Standard_Main.wfwf"), "relay");
    WriteAll(t.filePath("stick/W310_bin/W310V3a.bin"), "relay");
    QWidget page;
    std::map<tSystem, QTableWidget*> grids;
    for (int s = 0; s < kSystemCount; ++s)
        grids[tSystem(s)] = new QTableWidget(2, 4, &page);
    TStickGrids shown([&](tSystem s) { return grids[s]; }, t.filePath("h.jsonl"));
    const auto visible = [&] {
        QList<tSystem> out;
        for (const auto& [s, g] : grids)
            if (!g->isHidden())
                out << s;
        return out;
    };
    const auto settle = [&] {
        QElapsedTimer timer;
        timer.start();
        while (shown.Reader().Busy() && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
    };

    shown.Show(stW310, t.filePath("stick"), t.filePath("Zentrivo"));
    EXPECT_EQ(visible(), QList<tSystem>{stW310});
    EXPECT_EQ(grids[stW310]->item(2, 1)->text(), "Reading the stick...");
    settle();
    EXPECT_EQ(grids[stW310]->item(2, 1)->text(), "W310V3a.bin: Main Relayboard Standard");

    shown.Show(stK310, t.filePath("stick"), t.filePath("Zentrivo"));
    shown.Show(std::nullopt, t.filePath("stick"), t.filePath("Zentrivo")); // the e-mail page
    settle();
    EXPECT_TRUE(visible().isEmpty());
    EXPECT_EQ(grids[stK310]->item(2, 1)->text(), "Reading the stick..."); // stale: dropped
    shown.Show(stK310, "-", t.filePath("Zentrivo"));
    EXPECT_TRUE(visible().isEmpty());
}

} // namespace
