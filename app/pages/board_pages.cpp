// The board pages: building them, the selection per page and PCB version, page entry.
#include "app/pages/board_pages.h"
#include "app/pages/stick_actions.h"

#include "platform/errors.h"
#include "platform/system_services.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QWidget* MakePage(const QString& name) {
    auto* w = new QWidget;
    w->setObjectName(name);
    return w;
}

// The members holding a family's page and frame (named as the window's controls are).
QWidget* TBoardPages::*PageMember(tSystem s) {
    // Returns a pointer to member so Page() and BuildPages can read or assign the page of any
    // family; an unlisted value gives null.
    switch (s) {
    case stV8800:
        return &TBoardPages::V8800ListPage;
    case stK310:
        return &TBoardPages::K310Page;
    case stP310:
        return &TBoardPages::P310Page;
    case stW310:
        return &TBoardPages::W310Page;
    case stHX310:
        return &TBoardPages::HX310Page;
    }
    return nullptr;
}

// The same mapping for the frames, read through this->* in Frame().
TParameterFrame* TBoardPages::*FrameMember(tSystem s) {
    switch (s) {
    case stV8800:
        return &TBoardPages::V8800Frame;
    case stK310:
        return &TBoardPages::K310Frame;
    case stP310:
        return &TBoardPages::P310Frame;
    case stW310:
        return &TBoardPages::W310Frame;
    case stHX310:
        return &TBoardPages::HX310Frame;
    }
    return nullptr;
}

// The whole path is made, the documents folder included, as a fresh account may lack it.
void ForceFolder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return;
    // An existing directory is left alone; a path that exists as a file, or one mkpath cannot
    // create, raises EInOutError naming the native path.
    if (info.exists() || !QDir().mkpath(path))
        throw EInOutError(QStringLiteral("Could not create the folder \"%1\".")
                              .arg(QDir::toNativeSeparators(path)));
}
} // namespace

TBoardPages::TBoardPages(TBoardPagesServices services, QTabWidget* pager, QWidget* toolsPage)
    : QObject(pager), FServices(std::move(services)), FPager(pager) {
    PCBVersionRG = new TRadioGroup(QStringLiteral("PCB Version"), toolsPage);
    PCBVersionRG->setObjectName(QStringLiteral("PCBVersionRG"));
    // As wide on every page (two columns for the K310, one for the P310, hidden on the
    // others), so "Write To USB Stick" beside it never moves.
    int widest = 130;
    // Each family with versions is loaded in turn only to measure the group; the widest size hint,
    // at least 130, is fixed before the items are cleared. Hints of 150 and 110 fix the width at
    // 150.
    for (tSystem s : kSystems) {
        if (!HasPcbVersions(s))
            continue;
        const TPcbVersionItems items = SetupPCBVersion(s);
        PCBVersionRG->SetColumns(items.Columns);
        PCBVersionRG->SetItems(items.Items);
        widest = qMax(widest, PCBVersionRG->sizeHint().width());
    }
    PCBVersionRG->SetItems({});
    PCBVersionRG->setFixedWidth(widest);
    // Retaining the size while hidden keeps the group's space in the layout on families without
    // versions.
    QSizePolicy keep = PCBVersionRG->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    PCBVersionRG->setSizePolicy(keep);
    BrowseFileGB = MakeGlowButton(toolsPage, "BrowseFileGB", QStringLiteral("Browse Files...."));
    // Source on one line, target on the next. Each line starts with what must stay
    // readable (the file's name; the stick and the target) and loses its end first (the
    // folder); the full path is the tooltip.
    auto* plan = new TElidedLabel(toolsPage);
    plan->SetElideMode(Qt::ElideRight);
    WritePlanLBL = plan;
    WritePlanLBL->setObjectName(QStringLiteral("WritePlanLBL"));
    WritePlanLBL->setTextFormat(Qt::PlainText);
    WritePlanLBL->setMinimumWidth(60); // elided: the full text is in text() and the tooltip
    WritePlanLBL->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    BuildPages(pager);
}

// The V8800 page: the chosen container above the frame.
void TBoardPages::BuildContainerPage() {
    V8800ListPage = MakePage(PageObjectName(stV8800));
    auto* v88 = new QVBoxLayout(V8800ListPage);
    v88->setContentsMargins(2, 2, 2, 2);
    auto* panel = new QWidget(V8800ListPage);
    panel->setObjectName(QStringLiteral("NL9000FilePanel"));
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    NL9000FileLBL = new TDataLabel(QStringLiteral("NL9000 File Selected"),
                                   QStringLiteral("No File Selected"), panel);
    NL9000FileLBL->setObjectName(QStringLiteral("NL9000FileLBL"));
    panelLayout->addWidget(NL9000FileLBL);
    // The frame gets stretch 1 and the file panel none, so the frame takes the page's spare
    // height.
    V8800Frame = new TParameterFrame(SystemName(stV8800) + QStringLiteral("Frame"), V8800ListPage);
    v88->addWidget(panel);
    v88->addWidget(V8800Frame, 1);
}

void TBoardPages::BuildPages(QTabWidget* pager) {
    for (tSystem s : kSystems) {
        // A family without an application table gets the container page; each other family gets a
        // page holding only its frame, stored through the member pointers.
        if (!HasAppTable(s)) {
            BuildContainerPage();
        } else {
            QWidget* page = MakePage(PageObjectName(s));
            auto* l = new QVBoxLayout(page);
            l->setContentsMargins(2, 2, 2, 2);
            this->*FrameMember(s) =
                new TParameterFrame(SystemName(s) + QStringLiteral("Frame"), page);
            l->addWidget(Frame(s));
            this->*PageMember(s) = page;
        }
    }
    // Tabs and connections come in a second loop, once every page and frame exists.
    for (tSystem s : kSystems) {
        pager->addTab(Page(s), PageCaption(s));
        // Arrow keys and Tab choose the row they move to, as a click does.
        connect(Frame(s)->FilesonPCSG, &QTableWidget::currentCellChanged, this,
                [this, s](int row, int, int previousRow, int) {
                    // Rows 0 and 1 are headers and are skipped, as are moves within one row, moves
                    // while FRendering is set, and moves with no handler set.
                    if (!FRendering && row != previousRow && row >= 2 && OnKeyboardRow)
                        OnKeyboardRow(s, row);
                });
        // Whatever a key did to the grid's own selection (onto a header row, say), the
        // highlight is drawn again from the plan once the key is handled.
        if (auto* grid = qobject_cast<TStringGrid*>(Frame(s)->FilesonPCSG))
            connect(grid, &TStringGrid::KeyHandled, this, [this] { emit SelectionChanged(); });
    }
    // The container page is the one shown first.
    pager->setCurrentWidget(V8800ListPage);
    QTableWidget* dropTarget = V8800Frame->FilesonUSBSG;
    dropTarget->setAcceptDrops(true);
    dropTarget->viewport()->setAcceptDrops(true);
    // Item views receive drops on their viewport, so the viewport accepts them and this object's
    // filter handles them.
    dropTarget->viewport()->installEventFilter(this);
}

bool TBoardPages::eventFilter(QObject* watched, QEvent* event) {
    // Only the V8800 USB grid's viewport is handled here; every other object goes to the base
    // filter.
    if (watched != V8800Frame->FilesonUSBSG->viewport())
        return QObject::eventFilter(watched, event);
    // Drag enter and move are accepted only when they carry URLs, but both are consumed either
    // way.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* e = static_cast<QDropEvent*>(event);
        if (e->mimeData()->hasUrls())
            e->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* e = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = e->mimeData()->urls();
        // Only the first URL is used, and only when it is a local file and a handler is set; the
        // drop is consumed even when nothing is taken.
        if (!urls.isEmpty() && urls.first().isLocalFile() && OnContainerDropped) {
            OnContainerDropped(urls.first().toLocalFile());
            e->acceptProposedAction();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TBoardPages::ChooseStickRow(tSystem s, int row, const QString& stickRoot) {
    const int version = PcbVersionOf(s);
    const std::optional<TStickGridPick> pick = StickGridClick(s, version, row, stickRoot);
    if (!pick)
        return;
    // The PC grid's selection is cleared so the highlight is redrawn from the plan on
    // SelectionChanged.
    Frame(s)->FilesonPCSG->clearSelection();
    SetPlanSource(s, version, pick->SourceFile);
    emit SelectionChanged();
}

TWriteView TBoardPages::View(const TStickChoice& stick) const {
    TWriteViewInput in;
    in.Page = CurrentFamily();
    // The version is taken for FamilyWrittenFrom(page); with no family page shown, plan, folder
    // and rows stay default.
    in.PcbVersion = PcbVersionOf(FamilyWrittenFrom(in.Page));
    in.Stick = stick;
    if (in.Page) {
        in.Plan = Plan(*in.Page, in.PcbVersion);
        in.FamilyFolder = FamilyFolderPath(*in.Page);
        in.Rows = RowsOf(*in.Page);
    }
    return DeriveWriteView(in);
}

std::optional<tSystem> TBoardPages::FamilyOf(const QWidget* page) const {
    // A null page matches no family.
    for (tSystem s : kSystems)
        if (page && Page(s) == page)
            return s;
    return std::nullopt;
}

std::optional<tSystem> TBoardPages::CurrentFamily() const {
    return FamilyOf(FPager->currentWidget());
}

TParameterFrame* TBoardPages::Frame(tSystem s) const {
    return this->*FrameMember(s);
}

QWidget* TBoardPages::Page(tSystem s) const {
    return this->*PageMember(s);
}

int TBoardPages::PcbVersionOf(tSystem s) const {
    if (s == stK310)
        return AngleBrdVer;
    if (s == stP310)
        return MotherBrdVer;
    return -1;
}

QString TBoardPages::FamilyFolderPath(tSystem s) const {
    // The family's folder name is appended as is to the product folder inside the documents
    // folder.
    return FServices.Deploy->ProductFolderIn(FServices.DocsFolder()) + PCFolderNames(s);
}

void TBoardPages::ShowFirstPage() {
    // Blocking the pager's signals means the page change emits nothing, so no connected handler
    // runs.
    const QSignalBlocker block(FPager);
    FPager->setCurrentWidget(V8800ListPage);
}

void TBoardPages::MakeFolders() {
    // The product folder is made first, then each family's folder; the first failure throws and
    // stops the rest.
    ForceFolder(FServices.Deploy->ProductFolderIn(FServices.DocsFolder()));
    for (tSystem s : kSystems)
        ForceFolder(FamilyFolderPath(s));
}

void TBoardPages::Start() {
    // The K310 page is listed with its default version and the containers listed too; the version
    // group starts hidden as the container page is current.
    PCBVersionRG->hide();
    SetupPCBVersion_K310();
    SetupFilesonPCSG(stK310);
    ApplicationFilesonPC(stK310);
    ListContainers();
}

bool TBoardPages::IsDeveloper() const {
    return FServices.Deploy->IsDeveloperComputer(FServices.System->ComputerName());
}

TWritePlan TBoardPages::Plan(tSystem s, int pcbVersion) const {
    // Plans are keyed by family and version, families without versions always under -1; a missing
    // key returns an empty plan without inserting one.
    const auto it = FPlans.find({int(s), HasPcbVersions(s) ? pcbVersion : -1});
    return it == FPlans.end() ? TWritePlan{} : it->second;
}

void TBoardPages::SetPlanSource(tSystem s, int pcbVersion, const QString& file) {
    // operator[] creates the plan on first use; the path is stored after NormalPath.
    FPlans[{int(s), HasPcbVersions(s) ? pcbVersion : -1}].SourceFile = NormalPath(file);
}

QString TBoardPages::SourceFile() const {
    const std::optional<tSystem> s = CurrentFamily();
    // Off a family page the source is empty.
    return s ? Plan(*s, PcbVersionOf(*s)).SourceFile : QString();
}

void TBoardPages::SetSourceFile(const QString& file) {
    // Off a family page nothing is stored and no signal is emitted.
    if (const std::optional<tSystem> s = CurrentFamily()) {
        SetPlanSource(*s, PcbVersionOf(*s), file);
        emit SelectionChanged();
    }
}

void TBoardPages::ChooseContainer(const QString& file) {
    // A container is kept both as the browse file name and as the V8800 plan's source, under
    // version -1.
    DirectoryBrowse.FileName = file;
    SetPlanSource(stV8800, -1, file);
    emit SelectionChanged();
}

void TBoardPages::SetSerial(const QString& text) {
    // The serial number belongs to the V8800 plan alone, whatever page is shown.
    FPlans[{int(stV8800), -1}].Serial = text;
    emit SelectionChanged();
}

void TBoardPages::EnterPage(tSystem s) {
    // Each entry resets the list path to the family's folder; the V8800 page hides the version
    // group and lists containers instead.
    ListPathFileName = FamilyFolderPath(s);
    if (s == stV8800) {
        PCBVersionRG->hide();
        ListContainers();
        return;
    }
    PCBVersionRG->setVisible(HasPcbVersions(s));
    // Every entry starts again at the default PCB version, in the family's own folder.
    if (s == stK310)
        SetupPCBVersion_K310();
    else if (s == stP310)
        SetupPCBVersion_P310();
    ListFamilyPage(s);
}

void TBoardPages::SetupPCBVersion_K310() {
    const TPcbVersionItems items = SetupPCBVersion(stK310);
    PCBVersionRG->SetColumns(items.Columns);
    PCBVersionRG->SetItems(items.Items);
    PCBVersionRG->SetItemIndex(items.ItemIndex);
    AngleBrdVer = tAngleBrdVer(items.ItemIndex);
}

void TBoardPages::SetupPCBVersion_P310() {
    const TPcbVersionItems items = SetupPCBVersion(stP310);
    PCBVersionRG->SetColumns(items.Columns);
    PCBVersionRG->SetItems(items.Items);
    PCBVersionRG->SetItemIndex(items.ItemIndex);
    MotherBrdVer = tMotherBrdVer(items.ItemIndex);
}

void TBoardPages::ChooseVersion(int index) {
    const std::optional<tSystem> s = CurrentFamily();
    // Only K310 or P310 pass, each within its version range, so *s below always holds a value.
    if (s == stK310 && index >= 0 && index <= av4)
        AngleBrdVer = tAngleBrdVer(index);
    else if (s == stP310 && index >= 0 && index <= mv3e)
        MotherBrdVer = tMotherBrdVer(index);
    else
        return;
    ListFamilyPage(*s);
}
