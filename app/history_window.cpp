/*
 * Shows the write history as a read-only table with family and stick filters, a reload button and
 * a CSV export. Reload reads the history file into FContents and rebuilds the stick list from it.
 * ShowRecords then filters the records into FShown and refills the table. The export writes
 * FShown, so the file matches what is on screen. Index 0 in either filter box means no filter.
 */
#include "app/history_window.h"

#include "app/controls.h"
#include "catalogue/catalogue.h"
#include "catalogue/pc_listing.h"
#include "core/error_log.h"
#include "platform/errors.h"
#include "platform/safe_write.h"
#include "platform/user_dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSet>
#include <QStandardPaths>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The order here must match the cells from HistoryRowCells, and the table's column count comes
// from this list's size.
const QStringList kColumns = {
    QStringLiteral("Time"),    QStringLiteral("Action"),      QStringLiteral("Family"),
    QStringLiteral("PCB"),     QStringLiteral("Description"), QStringLiteral("Source"),
    QStringLiteral("Stick"),   QStringLiteral("Target"),      QStringLiteral("Serial #"),
    QStringLiteral("Outcome"), QStringLiteral("Reason")};
} // namespace

// The time is turned into local time and written as the system locale's short date plus its long
// time without a zone. A stick with root R and label L shows as "R - L", and a record with no
// serial number gets an empty cell.
QStringList HistoryRowCells(const TWriteRecord& r) {
    const QLocale locale = QLocale::system();
    const QDateTime local = r.Time.toLocalTime();
    QString stick = r.StickRoot;
    if (!r.StickLabel.isEmpty())
        stick += QStringLiteral(" - ") + r.StickLabel;
    return {locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                locale.toString(local.time(), LongTimeFormatWithoutZone(locale)),
            r.Action,
            r.Family,
            r.PcbVersion,
            r.Description,
            r.SourcePath,
            stick,
            r.TargetPath,
            r.SerialNumber ? QString::number(*r.SerialNumber) : QString(),
            r.Outcome,
            r.Reason};
}

THistoryWindow::THistoryWindow(TUserDialogs& dialogs, QString historyPath, QString errorLogPath,
                               QWidget* parent)
    : QDialog(parent), FDialogs(dialogs), FHistory(std::move(historyPath)),
      FErrorLogPath(std::move(errorLogPath)) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("History"));
    HistoryFamilyCB = new QComboBox(this);
    HistoryFamilyCB->setObjectName(QStringLiteral("HistoryFamilyCB"));
    HistoryFamilyCB->addItem(QStringLiteral("All families"));
    // Item 0 is "All families" and the rest follow kSystems; Filter passes the chosen item's text,
    // SystemName(s), as the family.
    for (tSystem s : kSystems)
        HistoryFamilyCB->addItem(SystemName(s));
    HistoryStickCB = new QComboBox(this);
    HistoryStickCB->setObjectName(QStringLiteral("HistoryStickCB"));
    HistoryReloadGB = MakeGlowButton(this, "HistoryReloadGB", QStringLiteral("Reload"));
    HistoryExportGB = MakeGlowButton(this, "HistoryExportGB", QStringLiteral("Export CSV..."));
    HistorySG = new QTableWidget(0, int(kColumns.size()), this);
    HistorySG->setObjectName(QStringLiteral("HistorySG"));
    HistorySG->setHorizontalHeaderLabels(kColumns);
    HistorySG->setSelectionBehavior(QAbstractItemView::SelectRows);
    HistorySG->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HistorySG->verticalHeader()->hide();
    HistorySG->horizontalHeader()->setStretchLastSection(true);
    HistoryStatusLBL = new QLabel(this);
    HistoryStatusLBL->setObjectName(QStringLiteral("HistoryStatusLBL"));

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("Family"), this));
    filters->addWidget(HistoryFamilyCB);
    filters->addWidget(new QLabel(QStringLiteral("Stick"), this));
    filters->addWidget(HistoryStickCB, 1);
    filters->addWidget(HistoryReloadGB);
    filters->addWidget(HistoryExportGB);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(HistorySG, 1);
    layout->addWidget(HistoryStatusLBL);
    resize(1000, 480);

    // Either filter change refills the table; FillSticks blocks the stick box's signals while it
    // refills it, so a rebuild does not redraw the table halfway through.
    connect(HistoryFamilyCB, &QComboBox::currentIndexChanged, this, [this] { ShowRecords(); });
    connect(HistoryStickCB, &QComboBox::currentIndexChanged, this, [this] { ShowRecords(); });
    connect(HistoryReloadGB, &QToolButton::clicked, this, [this] { Reload(); });
    connect(HistoryExportGB, &QToolButton::clicked, this, [this] { ExportCsv(); });
    // Loaded here so the window opens already filled.
    Reload();
}

TWriteHistoryFilter THistoryWindow::Filter() const {
    TWriteHistoryFilter f;
    // Index 0 leaves the field unset, so every family passes.
    if (HistoryFamilyCB->currentIndex() > 0)
        f.Family = HistoryFamilyCB->currentText();
    if (HistoryStickCB->currentIndex() > 0)
        f.StickRoot = HistoryStickCB->currentData().toString();
    return f;
}

// One item per stick the history names (by its root), the chosen one kept when it is
// still there.
void THistoryWindow::FillSticks() {
    // Remembered before clearing, so the same stick can be chosen again afterwards.
    const QString chosen = HistoryStickCB->currentData().toString();
    const QSignalBlocker block(HistoryStickCB);
    HistoryStickCB->clear();
    HistoryStickCB->addItem(QStringLiteral("All sticks"), QString());
    QSet<QString> seen;
    // An empty filter returns every record; for a root seen more than once, the first record's
    // label names the item.
    for (const TWriteRecord& r : FilterHistory(FContents.Records, {})) {
        if (r.StickRoot.isEmpty() || seen.contains(r.StickRoot))
            continue;
        seen.insert(r.StickRoot);
        HistoryStickCB->addItem(r.StickLabel.isEmpty()
                                    ? r.StickRoot
                                    : r.StickRoot + QStringLiteral(" - ") + r.StickLabel,
                                r.StickRoot);
    }
    // If the chosen stick is gone, the box falls back to "All sticks"; its empty data also matches
    // when nothing was chosen.
    const int index = HistoryStickCB->findData(chosen);
    HistoryStickCB->setCurrentIndex(index < 0 ? 0 : index);
}

void THistoryWindow::Reload() {
    FContents = FHistory.Read();
    FillSticks();
    ShowRecords();
}

void THistoryWindow::ShowRecords() {
    FShown = FilterHistory(FContents.Records, Filter());
    // Setting the row count drops rows beyond the new count, and setItem replaces the items of the
    // rows that remain.
    HistorySG->setRowCount(int(FShown.size()));
    for (int row = 0; row < FShown.size(); ++row) {
        const QStringList cells = HistoryRowCells(FShown[row]);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // The tooltip holds the whole cell text for columns too narrow to show it.
            item->setToolTip(cells[c]);
            HistorySG->setItem(row, c, item);
        }
    }
    HistorySG->resizeColumnsToContents();
    QString status =
        QStringLiteral("%1 of %2 records").arg(FShown.size()).arg(FContents.Records.size());
    // Example: ten records with three shown and two bad lines give "3 of 10 records; 2 damaged
    // line(s) of the history file skipped".
    if (FContents.Damaged > 0)
        status += QStringLiteral("; %1 damaged line(s) of the history file skipped")
                      .arg(FContents.Damaged);
    HistoryStatusLBL->setText(status);
    // With no rows shown there is nothing to export.
    HistoryExportGB->setEnabled(!FShown.isEmpty());
}

bool THistoryWindow::ExportCsv() {
    TFileOpenRequest request;
    request.Title = QStringLiteral("Export History");
    request.DefaultExtension = QStringLiteral("csv");
    request.FileTypes = {{QStringLiteral("CSV Files"), QStringLiteral("*.csv")}};
    request.DefaultFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    request.FileName = QStringLiteral("Zentrivo History.csv");
    const std::optional<QString> path = FDialogs.SaveFile(request);
    // A cancelled save dialog returns false with no message.
    if (!path)
        return false;
    // Only the filtered rows are written. On failure the detail goes to the error log, and the
    // user sees the path with native separators and the outcome's own text.
    const TOutcome saved = SafeWriteFile(*path, HistoryCsv(FShown));
    if (!saved) {
        LogError(EInOutError(saved.LogDetail), FErrorLogPath);
        FDialogs.Message(QStringLiteral("The history could not be exported to %1\n%2")
                             .arg(QDir::toNativeSeparators(*path), saved.UserText),
                         TMsgIcon::Error);
        return false;
    }
    return true;
}
