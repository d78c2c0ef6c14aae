/*
 * Fills a family's USB grid with the stick's files, which are read off the window's thread.
 * TStickGrids shows only the grid of the current family, puts a reading row in it and asks
 * TStickReader for the files. The reader runs one worker at a time, keeps only the newest waiting
 * request, and posts each result back through the event loop. There TStickGrids drops the result
 * unless it still matches the current family and stick. FShownFiles mirrors the body rows, so
 * FileAt can map a row back to its file.
 */
#include "app/pages/stick_grid.h"

#include "catalogue/pc_listing.h"
#include "platform/volume_identity.h"

#include <QDir>
#include <QTableWidget>
#include <optional>
#include <thread>

namespace {
// Cells are selectable but not editable. An empty tip sets no tooltip.
void SetCell(QTableWidget* grid, int row, int column, const QString& text,
             const QString& tip = QString()) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (!tip.isEmpty())
        item->setToolTip(tip);
    grid->setItem(row, column, item);
}
} // namespace

void ShowStickFiles(QTableWidget* grid, const QList<TStickFileReport>& files,
                    const QLocale& locale) {
    constexpr int kHeaderRows = 2;
    // At least one body row is kept, for the empty message. For example, 3 files give 5 rows and
    // none give 3.
    grid->setRowCount(kHeaderRows + int(std::max<qsizetype>(files.size(), 1)));
    // Clears the first body row, so no cell left by the reading text or an older file stays beside
    // the new ones.
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setItem(kHeaderRows, c, nullptr);
    if (files.isEmpty()) {
        SetCell(grid, kHeaderRows, 1, QStringLiteral("No Files Found!!"));
        return;
    }
    for (int i = 0; i < files.size(); ++i) {
        const TStickFileReport& f = files[i];
        const int row = kHeaderRows + i;
        const QString what = f.What(locale);
        // The target name first: a family has one per PCB version.
        const QString text =
            f.TargetName.isEmpty() ? what : f.TargetName + QStringLiteral(": ") + what;
        // The full path, the description and, when set, the matching PC file's path.
        const QString tip = QDir::toNativeSeparators(f.Path) + QLatin1Char('\n') + what +
                            (f.PcFile.isEmpty() ? QString()
                                                : QStringLiteral("\nSame as ") +
                                                      QDir::toNativeSeparators(f.PcFile));
        SetCell(grid, row, 0, QString::number(i + 1));
        SetCell(grid, row, 1, text, tip);
        SetCell(grid, row, 2, DosDateText(f.DosDateTime, locale));
        SetCell(grid, row, 3, DosTimeText(f.DosDateTime, locale));
    }
}

// Running and Waiting are read and written only on the window's thread. The worker lambda touches
// neither.
struct TStickReader::TImpl {
    std::thread Worker;
    bool Running = false;
    std::optional<TRequest> Waiting;
};

TStickReader::TStickReader(QObject* parent) : QObject(parent), FImpl(std::make_unique<TImpl>()) {}

// Blocks until a running read ends, because the worker captures this.
TStickReader::~TStickReader() {
    if (FImpl->Worker.joinable())
        FImpl->Worker.join();
}

bool TStickReader::Busy() const {
    return FImpl->Running;
}

void TStickReader::Read(const TRequest& request) {
    if (FImpl->Running) {
        // The newer request replaces any waiting one. The running read goes on, but Finished will
        // start the waiting request instead of emitting its result.
        FImpl->Waiting = request;
        return;
    }
    Start(request);
}

void TStickReader::Start(const TRequest& request) {
    // Assigning to a joinable std::thread terminates the program, so an earlier worker is joined
    // first.
    if (FImpl->Worker.joinable())
        FImpl->Worker.join();
    FImpl->Running = true;
    FImpl->Worker = std::thread([this, request] {
        QList<TStickFileReport> files;
        try {
            TStickReportInput input;
            input.StickRoot = request.StickRoot;
            input.ProductFolder = request.ProductFolder;
            input.History = TWriteHistory(request.HistoryPath).Read().Records;
            input.VolumeId = VolumeIdentityOf(request.StickRoot).VolumeId;
            files = ReportStickFamily(input, request.Family);
        } catch (const std::exception& e) {
            TStickFileReport failed; // never an empty grid that hides the failure
            failed.Family = request.Family;
            failed.Problem =
                QStringLiteral("The stick could not be read: ") + QString::fromLocal8Bit(e.what());
            files = {failed};
        }
        // Back on the window's thread; dropped if the reader is gone by then.
        QMetaObject::invokeMethod(
            this, [this, request, files] { Finished(request, files); }, Qt::QueuedConnection);
    });
}

void TStickReader::Finished(const TRequest& request, const QList<TStickFileReport>& files) {
    FImpl->Worker.join();
    FImpl->Running = false;
    // A waiting request makes this result stale. It is not emitted, and the newer read starts
    // instead.
    if (FImpl->Waiting) {
        const TRequest next = *FImpl->Waiting;
        FImpl->Waiting.reset();
        Start(next);
        return;
    }
    emit Done(request, files);
}

TStickGrids::TStickGrids(TGridOf gridOf, QString historyPath, QObject* parent)
    : QObject(parent), FGridOf(std::move(gridOf)), FHistoryPath(std::move(historyPath)),
      FReader(new TStickReader(this)) {
    connect(FReader, &TStickReader::Done, this,
            [this](const TStickReader::TRequest& r, const QList<TStickFileReport>& files) {
                Shown(r, files);
            });
}

void TStickGrids::Show(std::optional<tSystem> family, const QString& stickRoot,
                       const QString& productFolder, bool again) {
    const bool stick = !stickRoot.isEmpty() && stickRoot != QLatin1String("-");
    // With again false, a family and stick already shown are not read again.
    if (!again && stick && family && FCurrent && FCurrent->Family == *family &&
        FCurrent->StickRoot == stickRoot)
        return;
    // Only the shown family's grid is visible, and only with a stick.
    for (tSystem s : kSystems)
        if (QTableWidget* grid = FGridOf(s))
            grid->setVisible(stick && family && *family == s);
    if (!stick || !family) {
        FCurrent.reset();
        FShownFiles.clear();
        return;
    }
    QTableWidget* grid = FGridOf(*family);
    if (!grid)
        return;
    // FCurrent is set before the read starts, so Shown can tell a result for it from a stale one.
    FCurrent = TStickReader::TRequest{*family, stickRoot, productFolder, FHistoryPath};
    FShownFiles.clear();
    // Until the stick is read: what is going on, not what was on it before.
    grid->setRowCount(3);
    for (int c = 0; c < grid->columnCount(); ++c)
        grid->setItem(2, c, nullptr);
    auto* reading = new QTableWidgetItem(QStringLiteral("Reading the stick..."));
    reading->setFlags(Qt::ItemIsEnabled);
    grid->setItem(2, 1, reading);
    FReader->Read(*FCurrent);
}

void TStickGrids::Shown(const TStickReader::TRequest& request,
                        const QList<TStickFileReport>& files) {
    // A result for a page or stick no longer shown is dropped.
    if (!FCurrent || FCurrent->Family != request.Family || FCurrent->StickRoot != request.StickRoot)
        return;
    FShownFiles = files;
    if (QTableWidget* grid = FGridOf(request.Family))
        ShowStickFiles(grid, files);
}

std::optional<TStickFileReport> TStickGrids::FileAt(tSystem family, int row) const {
    // For example, row 4 gives the third file. Header rows give nothing. So do the reading row and
    // the empty message, because FShownFiles is empty then.
    const int index = row - 2; // below the two header rows
    if (!FCurrent || FCurrent->Family != family || index < 0 || index >= FShownFiles.size())
        return std::nullopt;
    return FShownFiles[index];
}
