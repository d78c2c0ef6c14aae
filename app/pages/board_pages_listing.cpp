// The board pages' grids: the PC listings, the V8800 container list, row choices, the
// browse and the line that tells what a write will do.
#include "app/pages/board_pages.h"
#include "app/pages/browse_flow.h"
#include "app/pages/empty_state.h"
#include "core/settings.h"
#include "formats/DFUFile.h"
#include "platform/system_services.h"
#include "usb/stick_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>

namespace {
// Drawing a grid moves its current cell; that is not the user choosing a row.
struct TRenderingScope {
    bool& Flag;
    bool Old;
    explicit TRenderingScope(bool& flag) : Flag(flag), Old(flag) { Flag = true; }
    ~TRenderingScope() { Flag = Old; }
};

// Larger files are not containers of any board; they are listed but not read.
constexpr qint64 kMaxCheckedContainer = 64 * 1024 * 1024;

QString ContainerCheckText(const QString& path) {
    QFile f(path);
    if (f.size() > kMaxCheckedContainer)
        return QStringLiteral("too large");
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read");
    const TOutcome check = CheckContainer(TMemoryStream(f.readAll()));
    return check ? QStringLiteral("OK") : check.UserText;
}
} // namespace

void TBoardPages::RenderLayout(QTableWidget* grid, const TGridLayout& layout) {
    const TRenderingScope rendering(FRendering);
    grid->clearSpans();
    grid->clear();
    grid->setColumnCount(layout.ColumnCount);
    grid->setRowCount(layout.FixedRows);
    // Columns fit their contents; the description takes the spare width.
    QHeaderView* header = grid->horizontalHeader();
    header->setStretchLastSection(false);
    for (int c = 0; c < layout.ColumnCount; ++c)
        header->setSectionResizeMode(c,
                                     c == 1 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    if (layout.MergedHeaderColumns > 1)
        grid->setSpan(0, 0, 1, layout.MergedHeaderColumns);
    QFont bold = grid->font();
    bold.setBold(true);
    auto fixedCell = [&](int row, int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setFont(bold);
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(grid->palette().button());
        grid->setItem(row, column, item);
    };
    fixedCell(0, 0, layout.HeaderText);
    for (int c = 0; c < layout.ColumnCount; ++c)
        fixedCell(1, c, c < layout.ColumnHeaders.size() ? layout.ColumnHeaders[c] : QString());
    grid->setSelectionBehavior(layout.RowSelect ? QAbstractItemView::SelectRows
                                                : QAbstractItemView::SelectItems);
}

void TBoardPages::RenderListing(tSystem s, const TPcListing& listing) {
    const TRenderingScope rendering(FRendering);
    QTableWidget* grid = Frame(s)->FilesonPCSG;
    QTableWidget* usb = Frame(s)->FilesonUSBSG;
    const QString usbCell = usb->item(2, 1) ? usb->item(2, 1)->text() : QString();
    grid->setRowCount(listing.RowCount());
    for (int r = listing.Layout.FixedRows; r < listing.RowCount(); ++r) {
        for (int c = 0; c < listing.Layout.ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(listing.Cell(r, c));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (auto colour = FPcFiles.GetCellColor(s, listing.PcbVersion, r, c, usbCell))
                item->setBackground(QColor(QRgb(*colour)));
            grid->setItem(r, c, item);
        }
    }
    FListings[s] = listing;
    ShowListingState(*Frame(s), listing.NoFiles == TNoFilesRow::NoFilesFound, ListPathFileName,
                     false);
}

// The files the body rows of a page's grid stand for.
TListedRows TBoardPages::RowsOf(tSystem s) const {
    TListedRows rows;
    if (s == stV8800) {
        rows.Files = FContainers;
        return rows;
    }
    if (!FListings[s])
        return rows;
    rows.FirstRow = FListings[s]->Layout.FixedRows;
    for (const TPcGridRow& r : FListings[s]->Rows)
        rows.Files << (r.Click ? r.Click->SourceFile : QString());
    return rows;
}

// Exactly the row of the plan's file is highlighted; without one, none is.
void TBoardPages::Highlight(tSystem s, int row) {
    const TRenderingScope rendering(FRendering);
    QTableWidget* grid = Frame(s)->FilesonPCSG;
    grid->clearSelection();
    if (row < 0) {
        grid->setSelectionMode(QAbstractItemView::NoSelection);
        return;
    }
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->selectRow(row);
}

void TBoardPages::Render(const TWriteView& view) {
    FServices.SetCaption(view.Caption);
    WritePlanLBL->setText(view.PlanText);
    WritePlanLBL->setToolTip(view.PlanToolTip);
    const std::optional<tSystem> s = CurrentFamily();
    if (!s)
        return;
    Highlight(*s, view.HighlightRow);
    if (*s == stV8800)
        NL9000FileLBL->SetData(view.NL9000Label);
}

void TBoardPages::SetupFilesonPCSG(tSystem s) {
    RenderLayout(Frame(s)->FilesonPCSG, ::SetupFilesonPCSG(s));
    FListings[s].reset();
}

void TBoardPages::SetupFilesonUSBSG(tSystem s) {
    RenderLayout(Frame(s)->FilesonUSBSG, ::SetupFilesonUSBSG(s));
}

void TBoardPages::ApplicationFilesonPC(tSystem s) {
    TPcSelection sel;
    sel.ListPathFileName = ListPathFileName;
    // Without any catalogue file the grid's one row shows the page's own file, when it
    // lies in the listed folder. The listing never changes the plan.
    const QString source = Plan(s, PcbVersionOf(s)).SourceFile;
    if (!source.isEmpty() &&
        NormalPath(FolderOfWithSeparator(source)) == NormalPath(ListPathFileName))
        sel.ChosenFile = source;
    const std::optional<TPcListing> listing =
        FPcFiles.ApplicationFilesonPC(s, PcbVersionOf(s), sel, IsDeveloper());
    if (listing)
        RenderListing(s, *listing);
    emit SelectionChanged();
}

void TBoardPages::ListFamilyPage(tSystem s) {
    SetupFilesonPCSG(s);
    SetupFilesonUSBSG(s);
    ApplicationFilesonPC(s);
}

// A row that stands for no file (a header, "No Files Found!!") chooses nothing; the
// highlight is drawn again either way, so it always shows the plan.
void TBoardPages::ChooseRow(tSystem s, int row) {
    Frame(s)->FilesonUSBSG->clearSelection();
    if (FListings[s]) {
        const TPcListing& listing = *FListings[s];
        const int i = row - listing.Layout.FixedRows;
        if (i >= 0 && i < listing.Rows.size() && listing.Rows[i].Click)
            SetPlanSource(s, PcbVersionOf(s), listing.Rows[i].Click->SourceFile);
    }
    emit SelectionChanged();
}

// The containers in the listed folder (the V8800 folder or the one browsed to), newest
// first, each with the verdict of its check.
void TBoardPages::ListContainers() {
    TGridLayout layout;
    layout.ColumnCount = 5;
    layout.MergedHeaderColumns = 5;
    layout.HeaderText = QStringLiteral("Firmware containers on PC");
    layout.ColumnHeaders = {QString(), QStringLiteral("Container"), QStringLiteral("Date"),
                            QStringLiteral("Size"), QStringLiteral("Check")};
    QTableWidget* grid = V8800Frame->FilesonPCSG;
    RenderLayout(grid, layout);
    const TRenderingScope rendering(FRendering);
    const QString folder =
        ListPathFileName.isEmpty() ? FamilyFolderPath(stV8800) : ListPathFileName;
    const QFileInfoList files = QDir(folder).entryInfoList(
        {QStringLiteral("*") + AppFileExtensions(stV8800)}, QDir::Files, QDir::Time);
    FContainers.clear();
    ShowListingState(*V8800Frame, files.isEmpty(), folder, true);
    grid->setRowCount(layout.FixedRows + int(files.size()));
    const QLocale locale = QLocale::system();
    for (const QFileInfo& f : files) {
        const int row = layout.FixedRows + int(FContainers.size());
        const QStringList cells{QString::number(FContainers.size() + 1), f.fileName(),
                                locale.toString(f.lastModified(), QLocale::ShortFormat),
                                locale.formattedDataSize(f.size()),
                                ContainerCheckText(f.filePath())};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            grid->setItem(row, c, item);
        }
        FContainers << NormalPath(f.absoluteFilePath());
    }
    emit SelectionChanged();
}

// A row of the container list is chosen exactly as the container browse chooses a file.
void TBoardPages::ChooseContainerRow(int row) {
    const int i = row - 2;
    TPcSelection sel;
    if (i < 0 || i >= FContainers.size() || !ApplyContainerBrowse(FContainers[i], sel)) {
        emit SelectionChanged(); // nothing chosen: the highlight stays the plan's
        return;
    }
    ChooseContainerFile(sel);
    FServices.Info->SetVariable(ivBROWSEBASEPATH, QDir::toNativeSeparators(sel.ListPathFileName));
}

// The chosen container becomes the V8800 plan and its folder the listed one.
void TBoardPages::ChooseContainerFile(const TPcSelection& sel) {
    DirectoryBrowse.FileName = sel.ChosenFile;
    SetPlanSource(stV8800, -1, sel.ChosenFile);
    const bool moved = NormalPath(sel.ListPathFileName) != NormalPath(ListPathFileName);
    ListPathFileName = sel.ListPathFileName;
    if (moved)
        ListContainers(); // emits
    else
        emit SelectionChanged();
}

// "Browse Files....": on every board page the chosen file becomes the plan and its folder
// is listed; a cancel changes nothing but the dialog's own file name.
void TBoardPages::Browse() {
    const std::optional<tSystem> s = CurrentFamily();
    if (!s)
        return;
    const TBrowseEnv env = TBrowseEnv::From(*FServices.System, *FServices.Deploy);
    TPcSelection sel;
    sel.ListPathFileName = ListPathFileName;
    DirectoryBrowse.FileName.clear();
    if (s == stV8800) {
        // The choice is made even when storing its folder fails, so the page always
        // shows the container actually chosen.
        try {
            if (!BrowseContainer(env, *FServices.Dialogs, *FServices.Info, sel))
                return;
        } catch (...) {
            if (!sel.ChosenFile.isEmpty())
                ChooseContainerFile(sel);
            throw;
        }
        ChooseContainerFile(sel);
        return;
    }
    if (!ApplyFamilyBrowse(*s, FServices.Dialogs->OpenFile(FamilyBrowseRequest(*s, env)), sel))
        return;
    DirectoryBrowse.FileName = sel.ChosenFile;
    ListPathFileName = sel.ListPathFileName;
    SetPlanSource(*s, PcbVersionOf(*s), sel.ChosenFile);
    ListFamilyPage(*s);
}
