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
QWidget* MakePage(const char* name) {
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The whole path is made, the documents folder included, as a fresh account may lack it.
void ForceFolder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return;
    if (info.exists() || !QDir().mkpath(path))
        throw EInOutError(QStringLiteral("Could not create the folder \"%1\".")
                              .arg(QDir::toNativeSeparators(path)));
}
} // namespace

TBoardPages::TBoardPages(TBoardPagesServices services, QTabWidget* pager, QWidget* toolsPage)
    : QObject(pager), FServices(std::move(services)), FPager(pager) {
    PCBVersionRG = new TRadioGroup(QStringLiteral("PCB Version"), toolsPage);
    PCBVersionRG->setObjectName(QStringLiteral("PCBVersionRG"));
    PCBVersionRG->setMinimumWidth(130);
    BrowseFileGB = MakeGlowButton(toolsPage, "BrowseFileGB", QStringLiteral("Browse Files...."));
    // Source on one line, target on the next, each elided in the middle when too long: the
    // target line must stay visible whatever the name of the file.
    WritePlanLBL = new TElidedLabel(toolsPage);
    WritePlanLBL->setObjectName(QStringLiteral("WritePlanLBL"));
    WritePlanLBL->setTextFormat(Qt::PlainText);
    WritePlanLBL->setMinimumWidth(120);
    WritePlanLBL->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    BuildPages(pager);
}

void TBoardPages::BuildPages(QTabWidget* pager) {
    V8800ListPage = MakePage("V8800ListPage");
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
    V8800Frame = new TParameterFrame(QStringLiteral("V8800Frame"), V8800ListPage);
    v88->addWidget(panel);
    v88->addWidget(V8800Frame, 1);

    auto familyPage = [](const char* name, TParameterFrame*& frame, const char* frameName) {
        QWidget* page = MakePage(name);
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(2, 2, 2, 2);
        frame = new TParameterFrame(QString::fromLatin1(frameName), page);
        l->addWidget(frame);
        return page;
    };
    K310Page = familyPage("K310Page", K310Frame, "K310Frame");
    P310Page = familyPage("P310Page", P310Frame, "P310Frame");
    W310Page = familyPage("W310Page", W310Frame, "W310Frame");
    HX310Page = familyPage("HX310Page", HX310Frame, "HX310Frame");
    for (tSystem s : {stV8800, stK310, stP310, stW310, stHX310}) {
        pager->addTab(s == stV8800 ? V8800ListPage : Frame(s)->parentWidget(), PageCaption(s));
        // Arrow keys and Tab choose the row they move to, as a click does.
        connect(Frame(s)->FilesonPCSG, &QTableWidget::currentCellChanged, this,
                [this, s](int row, int, int previousRow, int) {
                    if (!FRendering && row != previousRow && row >= 2 && OnKeyboardRow)
                        OnKeyboardRow(s, row);
                });
    }
    pager->setCurrentWidget(V8800ListPage);
    QTableWidget* dropTarget = V8800Frame->FilesonUSBSG;
    dropTarget->setAcceptDrops(true);
    dropTarget->viewport()->setAcceptDrops(true);
    dropTarget->viewport()->installEventFilter(this);
}

bool TBoardPages::eventFilter(QObject* watched, QEvent* event) {
    if (watched != V8800Frame->FilesonUSBSG->viewport())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* e = static_cast<QDropEvent*>(event);
        if (e->mimeData()->hasUrls())
            e->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* e = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = e->mimeData()->urls();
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
    Frame(s)->FilesonPCSG->clearSelection();
    FServices.SetCaption(pick->Caption);
    Select(s, version, {pick->SourceFile, pick->Caption});
}

TStickWriteRequest TBoardPages::WriteRequest() const {
    TStickWriteRequest request;
    const std::optional<tSystem> page = CurrentFamily();
    request.Family = FamilyWrittenFrom(page);
    request.PcbVersion = PcbVersionOf(request.Family);
    if (page)
        request.SourceFile = Selection(*page, request.PcbVersion).SourceFile;
    return request;
}

std::optional<tSystem> TBoardPages::FamilyOf(const QWidget* page) const {
    for (tSystem s : {stV8800, stK310, stP310, stW310, stHX310})
        if (page && (s == stV8800 ? V8800ListPage : Frame(s)->parentWidget()) == page)
            return s;
    return std::nullopt;
}

std::optional<tSystem> TBoardPages::CurrentFamily() const {
    return FamilyOf(FPager->currentWidget());
}

TParameterFrame* TBoardPages::Frame(tSystem s) const {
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

int TBoardPages::PcbVersionOf(tSystem s) const {
    if (s == stK310)
        return AngleBrdVer;
    if (s == stP310)
        return MotherBrdVer;
    return -1;
}

QString TBoardPages::FamilyFolderPath(tSystem s) const {
    return FServices.Deploy->ProductFolderIn(FServices.DocsFolder()) + PCFolderNames(s);
}

void TBoardPages::ShowFirstPage() {
    const QSignalBlocker block(FPager);
    FPager->setCurrentWidget(V8800ListPage);
}

void TBoardPages::MakeFolders() {
    ForceFolder(FServices.Deploy->ProductFolderIn(FServices.DocsFolder()));
    for (tSystem s : {stK310, stP310, stW310, stV8800, stHX310})
        ForceFolder(FamilyFolderPath(s));
}

void TBoardPages::Start() {
    PCBVersionRG->hide();
    SetupPCBVersion_K310();
    SetupFilesonPCSG(stK310);
    ApplicationFilesonPC(stK310);
    ListContainers();
}

bool TBoardPages::IsDeveloper() const {
    return FServices.Deploy->IsDeveloperComputer(FServices.System->ComputerName());
}

TPageSelection TBoardPages::Selection(tSystem s, int pcbVersion) const {
    const auto it = FSelections.find({int(s), s == stK310 || s == stP310 ? pcbVersion : -1});
    return it == FSelections.end() ? TPageSelection{} : it->second;
}

void TBoardPages::Select(tSystem s, int pcbVersion, TPageSelection selection) {
    FSelections[{int(s), s == stK310 || s == stP310 ? pcbVersion : -1}] = std::move(selection);
    emit SelectionChanged();
}

QString TBoardPages::SourceFile() const {
    const std::optional<tSystem> s = CurrentFamily();
    return s ? Selection(*s, PcbVersionOf(*s)).SourceFile : QString();
}

void TBoardPages::SetSourceFile(const QString& file) {
    if (const std::optional<tSystem> s = CurrentFamily()) {
        TPageSelection sel = Selection(*s, PcbVersionOf(*s));
        sel.SourceFile = file;
        Select(*s, PcbVersionOf(*s), sel);
    }
}

void TBoardPages::ChooseContainer(const QString& file, const QString& caption) {
    DirectoryBrowse.FileName = file;
    Select(stV8800, -1, {file, caption});
    FServices.SetCaption(caption);
}

tPcSelection TBoardPages::PcSelection(tSystem s) const {
    tPcSelection sel;
    const TPageSelection own = Selection(s, PcbVersionOf(s));
    sel.SourceFile = own.SourceFile;
    sel.PagerCaption = own.Caption;
    sel.ListPathFileName = ListPathFileName;
    sel.ChosenFile = DirectoryBrowse.FileName;
    sel.NL9000FileLBL = NL9000FileLBL->Data();
    return sel;
}

void TBoardPages::Apply(tSystem s, const tPcSelection& sel) {
    ListPathFileName = sel.ListPathFileName;
    DirectoryBrowse.FileName = sel.ChosenFile;
    NL9000FileLBL->SetData(sel.NL9000FileLBL);
    // On the V8800 page the chosen file is the container that is written.
    Select(s, PcbVersionOf(s), {s == stV8800 ? sel.ChosenFile : sel.SourceFile, sel.PagerCaption});
    FServices.SetCaption(sel.PagerCaption);
}

void TBoardPages::ShowSelection() {
    const std::optional<tSystem> s = CurrentFamily();
    if (!s)
        return;
    const TPageSelection sel = Selection(*s, PcbVersionOf(*s));
    if (!sel.SourceFile.isEmpty()) {
        FServices.SetCaption(sel.Caption);
        emit SelectionChanged();
        return;
    }
    QString what = SystemName(*s);
    const PcbVersionItems versions = SetupPCBVersion(*s);
    if (PcbVersionOf(*s) >= 0 && PcbVersionOf(*s) < versions.Items.size())
        what += QStringLiteral(" PCB ") + versions.Items[PcbVersionOf(*s)];
    FServices.SetCaption(QStringLiteral("No File Selected for ") + what);
    emit SelectionChanged();
}

void TBoardPages::EnterPage(tSystem s) {
    ListPathFileName = FamilyFolderPath(s);
    if (s == stV8800) {
        PCBVersionRG->hide();
        ListContainers();
        ShowSelection();
        return;
    }
    PCBVersionRG->setVisible(s == stK310 || s == stP310);
    // Every entry starts again at the default PCB version, in the family's own folder.
    if (s == stK310)
        SetupPCBVersion_K310();
    else if (s == stP310)
        SetupPCBVersion_P310();
    ListFamilyPage(s);
    ShowSelection();
}

void TBoardPages::SetupPCBVersion_K310() {
    const PcbVersionItems items = SetupPCBVersion(stK310);
    PCBVersionRG->SetColumns(items.Columns);
    PCBVersionRG->SetItems(items.Items);
    PCBVersionRG->SetItemIndex(items.ItemIndex);
    AngleBrdVer = tAngleBrdVer(items.ItemIndex);
}

void TBoardPages::SetupPCBVersion_P310() {
    const PcbVersionItems items = SetupPCBVersion(stP310);
    PCBVersionRG->SetColumns(items.Columns);
    PCBVersionRG->SetItems(items.Items);
    PCBVersionRG->SetItemIndex(items.ItemIndex);
    MotherBrdVer = tMotherBrdVer(items.ItemIndex);
}

void TBoardPages::ChooseVersion(int index) {
    const std::optional<tSystem> s = CurrentFamily();
    if (s == stK310 && index >= 0 && index <= av4)
        AngleBrdVer = tAngleBrdVer(index);
    else if (s == stP310 && index >= 0 && index <= mv3e)
        MotherBrdVer = tMotherBrdVer(index);
    else
        return;
    ListFamilyPage(*s);
    ShowSelection();
}
