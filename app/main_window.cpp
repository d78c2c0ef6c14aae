#include "app/main_window.h"

#include "app/pages/mail_page.h"
#include "app/pages/stick_panel.h"
#include "app/pages/update_panel.h"
#include "app/pages/web_page.h"
#include "core/settings.h"
#include "formats/DFUFile.h"
#include "platform/errors.h"
#include "platform/system_services.h"
#include "platform/user_dialogs.h"
#include "platform/version_info.h"
#include "update/version_check.h"
#include "web/Dropbox.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 988;
constexpr int kClientHeight = 499;
constexpr int kToolBarHeight = 137;

QToolButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumSize(96, 60);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return b;
}

QWidget* MakePage(const char* name) {
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

TMainFrm::TMainFrm(TMainFrmServices services, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                              Qt::MSWindowsFixedSizeDialogHint),
      FServices(std::move(services)), FHook(*FServices.Dialogs, FServices.ErrorLogPath) {
    setObjectName(QStringLiteral("MainFrm"));
    DFUFile = std::make_unique<tDFUFile>();
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setWindowTitle(QString()); // the caption lives in the tool bar pager

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    setCentralWidget(central);

    BuildToolBar();
    BuildBoardPager();
    BuildStatusBar();
    v->addWidget(AdvToolBarPager1);
    v->addWidget(AdvPager, 1);

    setFixedSize(kClientWidth, kClientHeight);
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    connect(AdvPager, &QTabWidget::currentChanged, this,
            [this](int index) { Guard([&] { AdvPagerChange(index); }); });
    ConnectBoardPages();
    ConnectUsb();
    ConnectDevTools();
    ConnectMail();
    ConnectUpdates();

    // The long-lived parts exist before any start-up step can fail (the stick panel's are
    // made with it), so a half-built window never reaches for one that was not made.
    CreateServices();

    Guard([&] { FormCreate(); });
}

void TMainFrm::CreateServices() {
    Dropbox = std::make_unique<TDropbox>(StoreEndpointOf(FServices.Deploy), *FServices.System,
                                         *FServices.Dialogs);
    Dropbox->OnDownloadProgress = [this](TDropbox&, qint64 position, qint64 total, bool& cancel) {
        DropboxDownloadProgress(position, total, cancel);
    };
    // Without a documents folder the page reports it at the first connect.
    QString docs;
    try {
        docs = GetMyDocuments();
    } catch (const EZentrivo&) {
    }
    const Deployment& d = FServices.Deploy;
    FWebPage = new TWebPage(
        {FServices.Dialogs, FServices.ErrorLogPath, Dropbox.get(),
         TWebSyncSettings{docs, d.ProductFolder, d.WebIndexFileName, d.DropboxAppCredentials.AppKey,
                          d.DropboxAppCredentials.AppSecret}},
        WebPage);

    FWebPage->DownloadAllGBClick = [this] { Guard([&] { DownloadAllGBClick(); }); };
    FWebPage->ShowToolsPage = [this] { AdvToolBarPager1->setCurrentWidget(ToolsPage); };
    FWebPage->CloseWhenIdle = [this] { close(); };
    connect(FWebPage->DropBoxConnectGB, &QToolButton::clicked, this,
            [this] { Guard([&] { DropBoxConnectGBClick(); }); });
    connect(FWebPage->DownloadAllGB, &QToolButton::clicked, this,
            [this] { Guard([&] { DownloadAllGBClick(); }); });
}

TMainFrm::~TMainFrm() {
    if (!FClosed)
        FormClose();
}

void TMainFrm::BuildToolBar() {
    AdvToolBarPager1 = new QTabWidget(this);
    AdvToolBarPager1->setObjectName(QStringLiteral("AdvToolBarPager1"));
    AdvToolBarPager1->setFixedHeight(kToolBarHeight);
    AdvToolBarPager1Caption = new QLabel(AdvToolBarPager1);
    AdvToolBarPager1Caption->setObjectName(QStringLiteral("AdvToolBarPager1Caption"));
    AdvToolBarPager1Caption->setMinimumWidth(520);
    AdvToolBarPager1Caption->setAlignment(Qt::AlignCenter);
    AdvToolBarPager1->setCornerWidget(AdvToolBarPager1Caption, Qt::TopRightCorner);

    // Tools
    ToolsPage = MakePage("ToolsPage");
    auto* tools = new QHBoxLayout(ToolsPage);
    tools->setContentsMargins(4, 2, 4, 2);
    PCBVersionRG = new TRadioGroup(QStringLiteral("PCB Version"), ToolsPage);
    PCBVersionRG->setObjectName(QStringLiteral("PCBVersionRG"));
    PCBVersionRG->setMinimumWidth(130);
    BrowseFileGB = MakeButton(ToolsPage, "BrowseFileGB", QStringLiteral("Browse Files...."));
    FStickPanel = new TStickPanel({FServices.Dialogs, FServices.ErrorLogPath, FServices.Drives,
                                   FServices.Monitor, FServices.Random, DFUFile.get()},
                                  ToolsPage);
    FStickPanel->Guard = [this](const std::function<void()>& body) { Guard(body); };
    FMailPage = new TMailPage(
        {FServices.Dialogs, FServices.System, &FServices.Deploy, FServices.ErrorLogPath},
        ToolsPage);
    FMailPage->Guard = [this](const std::function<void()>& body) { Guard(body); };
    tools->addWidget(PCBVersionRG);
    tools->addWidget(BrowseFileGB);
    tools->addWidget(FStickPanel->WipeSerialPlace);
    tools->addWidget(FStickPanel->USBWriteGB);
    tools->addWidget(FStickPanel->USBStickRG);
    tools->addWidget(FMailPage->SendMailGB);
    tools->addStretch(1);

    // Web Update: its controls are the web page's (made with the client, CreateServices).
    WebPage = MakePage("WebPage");

    // Dev Tools
    DevToolsPage = MakePage("DevToolsPage");
    auto* dev = new QHBoxLayout(DevToolsPage);
    dev->setContentsMargins(4, 2, 4, 2);
    Write2HexGB = MakeButton(DevToolsPage, "Write2HexGB", QStringLiteral("Write to HEX...."));
    Write2DfuGB = MakeButton(DevToolsPage, "Write2DfuGB", QStringLiteral("Write to DFU...."));
    dev->addWidget(Write2HexGB);
    dev->addWidget(Write2DfuGB);
    dev->addStretch(1);

    AdvToolBarPager1->addTab(ToolsPage, QStringLiteral("Tools"));
    AdvToolBarPager1->addTab(WebPage, QStringLiteral("Web Update"));
    AdvToolBarPager1->addTab(DevToolsPage, QStringLiteral("Dev Tools"));
    AdvToolBarPager1->setCurrentWidget(ToolsPage);
}

void TMainFrm::BuildBoardPager() {
    AdvPager = new QTabWidget(this);
    AdvPager->setObjectName(QStringLiteral("AdvPager"));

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

    eMailPage = MakePage("eMailPage");
    FMailPage->BuildPage(eMailPage);

    AdvPager->addTab(V8800ListPage, PageCaption(stV8800));
    AdvPager->addTab(K310Page, PageCaption(stK310));
    AdvPager->addTab(P310Page, PageCaption(stP310));
    AdvPager->addTab(W310Page, PageCaption(stW310));
    AdvPager->addTab(HX310Page, PageCaption(stHX310));
    AdvPager->addTab(eMailPage, QStringLiteral("eMail Files"));
    AdvPager->setCurrentWidget(V8800ListPage);
}

void TMainFrm::BuildStatusBar() {
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    const int widths[4] = {180, 165, 130, 50};
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        StatusPanels[i]->setFixedWidth(widths[i]);
        StatusBar->addWidget(StatusPanels[i]);
    }
    setStatusBar(StatusBar);
    FUpdatePanel = new TUpdatePanel(
        {FServices.Dialogs, FServices.Info, &WebUpdate1, FServices.Deploy.UpdateLogFileName},
        StatusBar, StatusPanels[3]);
}

bool TMainFrm::IsPrimaryDeveloper() const {
    return FServices.Deploy.IsPrimaryDeveloperComputer(FServices.System->ComputerName());
}

bool TMainFrm::IsDeveloper() const {
    return FServices.Deploy.IsDeveloperComputer(FServices.System->ComputerName());
}

QString TMainFrm::GetMyDocuments() const {
    QString docs = FServices.System->DocumentsFolder();
    while (docs.size() > 1 && (docs.endsWith(QLatin1Char('/')) || docs.endsWith(QLatin1Char('\\'))))
        docs.chop(1);
    if (docs.isEmpty())
        throw EZentrivo(QStringLiteral("Could not find My Documents folder location."));
    return docs;
}

QString TMainFrm::ProductFolderPath() const {
    return FServices.Deploy.ProductFolderIn(DocsPathFileName);
}

QString TMainFrm::FamilyFolderPath(tSystem s) const {
    return ProductFolderPath() + PCFolderNames(s);
}

void TMainFrm::ForceFolder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return;
    if (info.exists() || !QDir().mkdir(path))
        throw EInOutError(QStringLiteral("Could not create the folder \"%1\".")
                              .arg(QDir::toNativeSeparators(path)));
}

void TMainFrm::SetToolBarCaption(const QString& caption) {
    AdvToolBarPager1Caption->setText(caption);
}

QString TMainFrm::ToolBarCaption() const {
    return AdvToolBarPager1Caption->text();
}

void TMainFrm::FormCreate() {
    // 1. Version texts.
    const VersionInfo version = VersionInfo::Program();
    StatusPanels[0]->setText(QStringLiteral("Ver: ") + version.CommentsText);
    StatusPanels[1]->setText(QStringLiteral("Ver: ") + version.FileVersion);

    // 2. Developer tools only on the first and third developer computers.
    if (!IsPrimaryDeveloper()) {
        Write2HexGB->hide();
        Write2DfuGB->hide();
        AdvToolBarPager1->setTabVisible(AdvToolBarPager1->indexOf(DevToolsPage), false);
    }

    // 3. The V8800 page is already active; no page entry runs for it.
    {
        const QSignalBlocker block(AdvPager);
        AdvPager->setCurrentWidget(V8800ListPage);
    }
    FStickPanel->SerialNumberPanel->show(); // the group and the wipe button: steps 4 and 9

    // 4.
    FMailPage->SendMailGB->setEnabled(false);
    FStickPanel->WriteWipeFileGB->hide();

    // 5-6. The PC folder tree; existing folders and their files stay as they are.
    const QString docs = GetMyDocuments();
    DocsPathFileName = docs;
    ForceFolder(ProductFolderPath());
    for (tSystem s : {stK310, stP310, stW310, stV8800})
        ForceFolder(FamilyFolderPath(s));

    // 7. The USB watcher and the first stick list; writing stays disabled until a stick
    // is chosen.
    FStickPanel->Start();

    // 8.
    FMailPage->FillFileTypes();

    // 9. The K310 page starts on PCB version V4.
    AngleBrdVer = av4;
    PCBVersionRG->hide();
    SetupPCBVersion_K310();
    SetupFilesonPCSG(stK310);
    ApplicationFilesonPC(stK310);

    // 10. The firmware container converter is made with the window (CreateServices).

    // 11.
    AdvToolBarPager1->setCurrentWidget(ToolsPage);
    FUpdatePanel->Start(); // "Debug Logging" unchecked
    FMailPage->StatusMemo->clear();

    // 12. The web lists belong to the web page's core and start empty.

    // 13. The web file store client (made with the window) gets the stored token.
    Dropbox->SetToken(FServices.Deploy.DropboxAppCredentials.AccessToken);
    Dropbox->SetTokenSecret(FServices.Deploy.DropboxAppCredentials.TokenSecret);

    // 14.
    FWebPage->Start();

    // 15. Settings for the update component.
    WebUpdate1.Configure(FServices.Deploy);
    WebUpdate1.FTPPassive = true;

    // 16. A first start counts as checked today.
    const QVariant last = FServices.Info->ReturnVariable(ivLASTVERSIONCHECK);
    if (last.isValid() && last.toString().isEmpty())
        FServices.Info->SetVariable(ivLASTVERSIONCHECK,
                                    FormatVersionCheck(QDateTime::currentDateTime()));
}

void TMainFrm::FormClose() {
    FClosed = true;
    FStickPanel->Stop();
    FMailPage->Cancel();
    Dropbox.reset();
}

void TMainFrm::DropBoxConnectGBClick() {
    FWebPage->ConnectFiles();
}

void TMainFrm::DownloadAllGBClick() {
    FWebPage->DownloadAll();
}

// The web core adds its own cancel request after this handler.
void TMainFrm::DropboxDownloadProgress(qint64 received, qint64 total, bool&) {
    FWebPage->ShowProgress(received, total);
}

void TMainFrm::closeEvent(QCloseEvent* e) {
    // The client is inside a transfer: stop it first, the page closes the window after.
    if (FWebPage->StopForClose()) {
        e->ignore();
        return;
    }
    Guard([&] { FormClose(); });
    QMainWindow::closeEvent(e);
}

int TMainFrm::PageSystem(int index) const {
    QWidget* page = AdvPager->widget(index);
    if (page == V8800ListPage)
        return stV8800;
    if (page == K310Page)
        return stK310;
    if (page == P310Page)
        return stP310;
    if (page == W310Page)
        return stW310;
    if (page == HX310Page)
        return stHX310;
    return -1;
}

void TMainFrm::AdvPagerChange(int index) {
    const int system = PageSystem(index);
    if (system < 0) { // the e-mail page
        FStickPanel->SerialNumberPanel->hide();
        FStickPanel->WriteWipeFileGB->hide();
        EnterMailPage();
        return;
    }
    const tSystem s = tSystem(system);
    ListPathFileName = FamilyFolderPath(s);
    FMailPage->Leave();
    if (s == stV8800) {
        PCBVersionRG->hide();
        FStickPanel->SerialNumberPanel->show();
        FStickPanel->WriteWipeFileGB->hide();
        if (!IsPrimaryDeveloper())
            V8800Frame->hide();
        return;
    }
    FStickPanel->SerialNumberPanel->hide();
    FStickPanel->WriteWipeFileGB->setText(QStringLiteral("Create %1 wipe file").arg(SystemName(s)));
    FStickPanel->WriteWipeFileGB->show();
    if (s == stK310 || s == stP310) {
        PCBVersionRG->show();
    } else {
        PCBVersionRG->hide();
    }
    EnterFamilyPage(s);
}

void TMainFrm::EnterFamilyPage(tSystem s) {
    // Every entry starts again at the default PCB version, in the family's own folder.
    if (s == stK310)
        SetupPCBVersion_K310();
    else if (s == stP310)
        SetupPCBVersion_P310();
    ListFamilyPage(s);
    Frame(s)->FilesonPCSG->setSelectionMode(QAbstractItemView::NoSelection);
}
