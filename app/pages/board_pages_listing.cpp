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

QString FileDateText(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("not found");
    return QLocale::system().toString(info.lastModified(), QLocale::ShortFormat);
}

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

void TBoardPages::RenderLayout(QTableWidget* grid, const GridLayout& layout) {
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

void TBoardPages::RenderListing(tSystem s, const PcListing& listing) {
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
    ShowListingState(*Frame(s), listing.NoFiles == NoFilesRow::NoFilesFound, ListPathFileName,
                     false);
    MarkSelectedRow(s);
}

// The row of the page's own selection is highlighted; without one nothing is.
void TBoardPages::MarkSelectedRow(tSystem s) {
    const TRenderingScope rendering(FRendering);
    QTableWidget* grid = Frame(s)->FilesonPCSG;
    const QString source = Selection(s, PcbVersionOf(s)).SourceFile;
    grid->clearSelection();
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    if (!FListings[s] || source.isEmpty())
        return;
    const PcListing& listing = *FListings[s];
    for (int i = 0; i < listing.Rows.size(); ++i) {
        if (listing.Rows[i].Click && listing.Rows[i].Click->SourceFile == source) {
            grid->setSelectionMode(QAbstractItemView::SingleSelection);
            grid->selectRow(i + listing.Layout.FixedRows);
            return;
        }
    }
}

void TBoardPages::SetupFilesonPCSG(tSystem s) {
    RenderLayout(Frame(s)->FilesonPCSG, ::SetupFilesonPCSG(s));
    FListings[s].reset();
}

void TBoardPages::SetupFilesonUSBSG(tSystem s) {
    RenderLayout(Frame(s)->FilesonUSBSG, ::SetupFilesonUSBSG(s));
}

void TBoardPages::ApplicationFilesonPC(tSystem s) {
    tPcSelection sel = PcSelection(s);
    const std::optional<PcListing> listing =
        FPcFiles.ApplicationFilesonPC(s, PcbVersionOf(s), sel, IsDeveloper());
    Apply(s, sel);
    if (listing)
        RenderListing(s, *listing);
}

void TBoardPages::ListFamilyPage(tSystem s) {
    SetupFilesonPCSG(s);
    SetupFilesonUSBSG(s);
    ApplicationFilesonPC(s);
}

void TBoardPages::ChooseRow(tSystem s, int row) {
    QTableWidget* grid = Frame(s)->FilesonPCSG;
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Frame(s)->FilesonUSBSG->clearSelection();
    if (!FListings[s])
        return;
    tPcSelection sel = PcSelection(s);
    if (SelectListingRow(*FListings[s], row, sel))
        Apply(s, sel);
    if (row >= FListings[s]->Layout.FixedRows) {
        const TRenderingScope rendering(FRendering);
        grid->selectRow(row);
    }
}

// The containers in the V8800 folder, newest first, each with the verdict of its check.
void TBoardPages::ListContainers() {
    GridLayout layout;
    layout.ColumnCount = 5;
    layout.MergedHeaderColumns = 5;
    layout.HeaderText = QStringLiteral("Firmware containers on PC");
    layout.ColumnHeaders = {QString(), QStringLiteral("Container"), QStringLiteral("Date"),
                            QStringLiteral("Size"), QStringLiteral("Check")};
    QTableWidget* grid = V8800Frame->FilesonPCSG;
    RenderLayout(grid, layout);
    const TRenderingScope rendering(FRendering);
    const QFileInfoList files =
        QDir(FamilyFolderPath(stV8800))
            .entryInfoList({QStringLiteral("*") + AppFileExtensions(stV8800)}, QDir::Files,
                           QDir::Time);
    FContainers.clear();
    ShowListingState(*V8800Frame, files.isEmpty(), FamilyFolderPath(stV8800), true);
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
        FContainers << f.absoluteFilePath();
    }
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    const int chosen = int(FContainers.indexOf(Container()));
    if (chosen >= 0)
        grid->selectRow(layout.FixedRows + chosen);
}

// A row of the container list is chosen exactly as the container browse chooses a file.
void TBoardPages::ChooseContainerRow(int row) {
    const int i = row - 2;
    if (i < 0 || i >= FContainers.size())
        return;
    tPcSelection sel = PcSelection(stV8800);
    if (!ApplyContainerBrowse(FContainers[i], sel))
        return;
    Apply(stV8800, sel);
    {
        const TRenderingScope rendering(FRendering);
        V8800Frame->FilesonPCSG->selectRow(row);
    }
    FServices.Info->SetVariable(ivBROWSEBASEPATH, QDir::toNativeSeparators(sel.ListPathFileName));
}

void TBoardPages::Browse() {
    const std::optional<tSystem> s = CurrentFamily();
    if (!s)
        return;
    const BrowseEnv env = BrowseEnv::From(*FServices.System, *FServices.Deploy);
    tPcSelection sel = PcSelection(*s);
    if (s == stV8800) {
        // The selection is applied even when storing the folder fails, so the label
        // always names the container actually chosen.
        try {
            BrowseContainer(env, *FServices.Dialogs, *FServices.Info, sel);
        } catch (...) {
            Apply(stV8800, sel);
            throw;
        }
        Apply(stV8800, sel);
        return;
    }
    const std::optional<PcListing> listing =
        BrowseFilesonPC(*s, PcbVersionOf(*s), env, *FServices.Dialogs, FPcFiles, sel);
    Apply(*s, sel);
    if (listing) {
        SetupFilesonPCSG(*s);
        RenderListing(*s, *listing);
    }
}

void TBoardPages::ShowWritePlan(const QString& stickRoot, const QString& serial) {
    const std::optional<tSystem> s = CurrentFamily();
    if (!s) {
        WritePlanLBL->clear();
        return;
    }
    const int version = PcbVersionOf(*s);
    const QString source = Selection(*s, version).SourceFile;
    const TUsbTarget target = UsbTargetFor(*s, version);
    const QString stick =
        stickRoot.isEmpty() || stickRoot == QLatin1String("-")
            ? QStringLiteral("<no stick chosen> ") + QDir::toNativeSeparators(target.RelativePath)
            : QDir::toNativeSeparators(StickPath(stickRoot, target.RelativePath));
    QString text = source.isEmpty() ? QStringLiteral("Nothing selected to write")
                                    : QStringLiteral("Write %1 (%2)")
                                          .arg(QFileInfo(source).fileName(), FileDateText(source));
    text += QStringLiteral("\nto ") + stick;
    if (*s == stV8800)
        text += QStringLiteral(", serial ") + (serial.isEmpty() ? QStringLiteral("0") : serial);
    WritePlanLBL->setText(text);
    WritePlanLBL->setToolTip(source.isEmpty() ? QString() : QDir::toNativeSeparators(source));
}
