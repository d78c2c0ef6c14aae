// Board pages: the application files on the PC, the PCB version and the browse dialogs.
#include "app/main_window.h"
#include "app/pages/browse_flow.h"
#include "app/pages/mail_page.h"
#include "core/settings.h"
#include "platform/system_services.h"
#include "platform/user_dialogs.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QToolButton>

TParameterFrame* TMainFrm::Frame(tSystem s) const {
    // Maps each family to its frame; a value outside the five listed families falls through to
    // null.
    switch (s) {
    case stV8800:
        return V8800Frame;
    case stK310:
        return K310Frame;
    case stP310:
        return P310Frame;
    case stW310:
        return W310Frame;
    case stHX310:
        return HX310Frame;
    }
    return nullptr;
}

int TMainFrm::PcbVersionOf(tSystem s) const {
    // Only K310 and P310 carry a PCB version; every other family gets -1, and that value is what
    // the listing and browse helpers receive as the version.
    if (s == stK310)
        return AngleBrdVer;
    if (s == stP310)
        return MotherBrdVer;
    return -1;
}

tPcSelection TMainFrm::Selection() const {
    // Gathers the window's scattered selection state into one value that helpers edit by
    // reference; callers take it, pass it to a helper, then hand it to ApplySelection, which
    // writes every field back, labels included.
    tPcSelection sel;
    sel.SourceFile = SourceFile;
    sel.ListPathFileName = ListPathFileName;
    sel.ChosenFile = DirectoryBrowse.FileName;
    sel.PagerCaption = ToolBarCaption();
    sel.NL9000FileLBL = NL9000FileLBL->Data();
    sel.AttachedFileLBL = FMailPage->AttachedFileLBL->Data();
    return sel;
}

void TMainFrm::ApplySelection(const tPcSelection& sel) {
    SourceFile = sel.SourceFile;
    ListPathFileName = sel.ListPathFileName;
    DirectoryBrowse.FileName = sel.ChosenFile;
    SetToolBarCaption(sel.PagerCaption);
    NL9000FileLBL->SetData(sel.NL9000FileLBL);
    FMailPage->AttachedFileLBL->SetData(sel.AttachedFileLBL);
}

void TMainFrm::ConnectBoardPages() {
    connect(PCBVersionRG, &TRadioGroup::Clicked, this,
            [this](int index) { Guard([&] { PCBVersionRGClick(index); }); });
    connect(BrowseFileGB, &QToolButton::clicked, this,
            [this] { Guard([&] { BrowseFileGBClick(); }); });
    // One row per family; the loop below connects each frame's PC grid to its handler through a
    // pointer to member, so a new family needs a row here and a case in Frame.
    const std::pair<tSystem, void (TMainFrm::*)(int, int)> handlers[] = {
        {stV8800, &TMainFrm::V8800FrameFilesonPCSGClickCell},
        {stK310, &TMainFrm::K310FrameFilesonPCSGClickCell},
        {stP310, &TMainFrm::P310FrameFilesonPCSGClickCell},
        {stW310, &TMainFrm::W310FrameFilesonPCSGClickCell},
        {stHX310, &TMainFrm::HX310FrameFilesonPCSGClickCell},
    };
    for (const auto& [s, handler] : handlers) {
        connect(Frame(s)->FilesonPCSG, &QTableWidget::cellClicked, this,
                [this, handler](int row, int column) {
                    // The member pointer is captured by value and called on this, wrapped in Guard
                    // like the other slots.
                    Guard([&] { (this->*handler)(row, column); });
                });
    }
}

void TMainFrm::RenderLayout(QTableWidget* grid, const GridLayout& layout) {
    // The grid is rebuilt from scratch so no span or item from an earlier layout survives; only
    // the fixed header rows exist until RenderListing adds the data rows.
    grid->clearSpans();
    grid->clear();
    grid->setColumnCount(layout.ColumnCount);
    grid->setRowCount(layout.FixedRows);
    // Widths beyond ColumnCount are ignored and columns without a width keep the default: 3
    // columns with 5 widths set only the first 3.
    for (int c = 0; c < layout.ColumnWidths.size() && c < layout.ColumnCount; ++c)
        grid->setColumnWidth(c, layout.ColumnWidths[c]);
    grid->horizontalHeader()->setStretchLastSection(true);
    // A merge count of 1 or less leaves row 0 unspanned, as a one-column span would change
    // nothing.
    if (layout.MergedHeaderColumns > 1)
        grid->setSpan(0, 0, 1, layout.MergedHeaderColumns);
    QFont bold = grid->font();
    bold.setBold(true);
    // Header cells are bold, enabled but neither selectable nor editable, and painted in the
    // button colour so they read as fixed.
    auto fixedCell = [&](int row, int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setFont(bold);
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(grid->palette().button());
        grid->setItem(row, column, item);
    };
    fixedCell(0, 0, layout.HeaderText);
    // Row 1 gets one header per column; missing header texts become empty cells, so a short header
    // list still fills the row.
    for (int c = 0; c < layout.ColumnCount; ++c)
        fixedCell(1, c, c < layout.ColumnHeaders.size() ? layout.ColumnHeaders[c] : QString());
    grid->setSelectionBehavior(layout.RowSelect ? QAbstractItemView::SelectRows
                                                : QAbstractItemView::SelectItems);
}

void TMainFrm::RenderListing(tSystem s, const PcListing& listing) {
    QTableWidget* grid = Frame(s)->FilesonPCSG;
    QTableWidget* usb = Frame(s)->FilesonUSBSG;
    // The USB grid's cell at row 2, column 1 is read first because GetCellColor weighs each PC
    // cell against it; a missing item gives an empty string.
    const QString usbCell = usb->item(2, 1) ? usb->item(2, 1)->text() : QString();
    grid->setRowCount(listing.RowCount());
    // Rows below FixedRows keep the headers from RenderLayout; with FixedRows 2 and RowCount 5
    // only rows 2 to 4 are filled.
    for (int r = listing.Layout.FixedRows; r < listing.RowCount(); ++r) {
        for (int c = 0; c < listing.Layout.ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(listing.Cell(r, c));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // Cells with no colour keep the grid's default background.
            if (auto colour = FPcFiles.GetCellColor(s, listing.PcbVersion, r, c, usbCell))
                item->setBackground(QColor(QRgb(*colour)));
            grid->setItem(r, c, item);
        }
    }
    // The listing is kept per family so a later click maps a row to its file without reading the
    // grid.
    FListings[s] = listing;
}

void TMainFrm::SetupPCBVersion_K310() {
    // The default index both ticks the radio item and becomes the stored version, so the listing
    // that follows uses the version shown.
    const PcbVersionItems items = SetupPCBVersion(stK310);
    PCBVersionRG->SetColumns(items.Columns);
    PCBVersionRG->SetItems(items.Items);
    PCBVersionRG->SetItemIndex(items.ItemIndex);
    AngleBrdVer = tAngleBrdVer(items.ItemIndex);
}

void TMainFrm::SetupPCBVersion_P310() {
    const PcbVersionItems items = SetupPCBVersion(stP310);
    PCBVersionRG->SetColumns(items.Columns);
    PCBVersionRG->SetItems(items.Items);
    PCBVersionRG->SetItemIndex(items.ItemIndex);
    MotherBrdVer = tMotherBrdVer(items.ItemIndex);
}

void TMainFrm::SetupFilesonPCSG(tSystem s) {
    RenderLayout(Frame(s)->FilesonPCSG, ::SetupFilesonPCSG(s));
    // With the stored listing reset, cell clicks are ignored until ApplicationFilesonPC renders a
    // new one.
    FListings[s].reset();
}

void TMainFrm::SetupFilesonUSBSG(tSystem s) {
    RenderLayout(Frame(s)->FilesonUSBSG, ::SetupFilesonUSBSG(s));
}

void TMainFrm::ApplicationFilesonPC(tSystem s) {
    tPcSelection sel = Selection();
    const std::optional<PcListing> listing =
        FPcFiles.ApplicationFilesonPC(s, PcbVersionOf(s), sel, IsDeveloper());
    // The helper may change the selection even when it returns no listing, so the selection is
    // applied back before any rendering.
    ApplySelection(sel);
    if (listing)
        RenderListing(s, *listing);
}

void TMainFrm::PCBVersionRGClick(int index) {
    const int page = PageSystem(AdvPager->currentIndex());
    // The index is taken only for the family on the shown page and only within its version range
    // (0 to av4 or 0 to mv3e); anything else returns without relisting.
    if (page == stK310 && index >= 0 && index <= av4)
        AngleBrdVer = tAngleBrdVer(index);
    else if (page == stP310 && index >= 0 && index <= mv3e)
        MotherBrdVer = tMotherBrdVer(index);
    else
        return;
    ListFamilyPage(tSystem(page));
}

void TMainFrm::ListFamilyPage(tSystem s) {
    // Both grids are laid out again before the listing is rendered into the fresh PC grid.
    SetupFilesonPCSG(s);
    SetupFilesonUSBSG(s);
    ApplicationFilesonPC(s);
}

void TMainFrm::FamilyFrameFilesonPCSGClickCell(tSystem s, int row, int) {
    // A click on the PC grid clears the USB grid's selection so only one source shows as chosen.
    Frame(s)->FilesonPCSG->setSelectionMode(QAbstractItemView::SingleSelection);
    Frame(s)->FilesonUSBSG->clearSelection();
    // No listing (after a reset) means no row can be mapped, so the click is ignored.
    if (!FListings[s])
        return;
    tPcSelection sel = Selection();
    if (PcGridClickCell(*FListings[s], row, sel))
        ApplySelection(sel);
    // Header rows are never highlighted; a data row is selected whole.
    if (row >= FListings[s]->Layout.FixedRows)
        Frame(s)->FilesonPCSG->selectRow(row);
}

void TMainFrm::K310FrameFilesonPCSGClickCell(int row, int column) {
    FamilyFrameFilesonPCSGClickCell(stK310, row, column);
}
void TMainFrm::P310FrameFilesonPCSGClickCell(int row, int column) {
    FamilyFrameFilesonPCSGClickCell(stP310, row, column);
}
void TMainFrm::W310FrameFilesonPCSGClickCell(int row, int column) {
    FamilyFrameFilesonPCSGClickCell(stW310, row, column);
}
void TMainFrm::HX310FrameFilesonPCSGClickCell(int row, int column) {
    FamilyFrameFilesonPCSGClickCell(stHX310, row, column);
}

void TMainFrm::V8800FrameFilesonPCSGClickCell(int row, int) {
    // Column 1 of the clicked row holds the text the chooser goes by; an empty row passes an empty
    // string.
    const QTableWidgetItem* cell = V8800Frame->FilesonPCSG->item(row, 1);
    tPcSelection sel = Selection();
    if (V8800PcGridClickCell(cell ? cell->text() : QString(), sel))
        ApplySelection(sel);
}

void TMainFrm::BrowseFileGBClick() {
    const BrowseEnv env = BrowseEnv::From(*FServices.System, FServices.Deploy);
    tPcSelection sel = Selection();
    const int page = PageSystem(AdvPager->currentIndex());
    // The selection is applied on every path, each branch ending with ApplySelection; in the
    // container branch the exception is rethrown after applying.
    if (page == stV8800) {
        // The selection is applied even when storing the folder fails, so the label
        // always names the container actually chosen.
        try {
            BrowseContainer(env, *FServices.Dialogs, *FServices.Info, sel);
        } catch (...) {
            ApplySelection(sel);
            throw;
        }
        ApplySelection(sel);
        return;
    }
    // A negative page value, a page that is not a board family, takes the attachment branch.
    if (page < 0) {
        BrowseAttachment(env, *FServices.Dialogs, sel);
        ApplySelection(sel);
        return;
    }
    const tSystem s = tSystem(page);
    const std::optional<PcListing> listing =
        BrowseFilesonPC(s, PcbVersionOf(s), env, *FServices.Dialogs, FPcFiles, sel);
    ApplySelection(sel);
    // A new listing lays out the PC grid again, which also drops the old stored listing, before
    // rendering.
    if (listing) {
        SetupFilesonPCSG(s);
        RenderListing(s, *listing);
    }
}
