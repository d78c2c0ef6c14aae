#include "app/main_window.h"

#include "app/pages/board_pages.h"
#include "app/pages/dev_tools_page.h"
#include "app/pages/mail_page.h"

#include "app/controls.h"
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
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 988;
constexpr int kClientHeight = 499;
constexpr int kToolBarHeight = 137; // grows when larger text needs more

QWidget* MakePage(const char* name) {
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

TMainFrm::TMainFrm(TMainFrmServices services, QWidget* parent)
    : QMainWindow(parent), FServices(std::move(services)),
      FHook(*FServices.Dialogs, FServices.ErrorLogPath) {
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

    OnSignal(AdvPager, &QTabWidget::currentChanged, &TMainFrm::AdvPagerChange);
    ConnectBoardPages();
    ConnectUsb();
    ConnectMail();
    ConnectUpdates();

    // The long-lived parts exist before any start-up step can fail (the stick panel's are
    // made with it), so a half-built window never reaches for one that was not made.
    CreateServices();

    Guard([&] { FormCreate(); });
    FitToScreen();
}

// Laid out, not fixed: the window can be resized and larger text gets its room. Sized after
// the start-up steps, which hide the controls the first page does not use.
void TMainFrm::FitToScreen() {
    AdvToolBarPager1->setFixedHeight(
        qMax(kToolBarHeight, AdvToolBarPager1->minimumSizeHint().height()));
    const QSize size = minimumSizeHint().expandedTo(QSize(kClientWidth, kClientHeight));
    QScreen* screen = this->screen();
    if (!screen) {
        resize(size);
        return;
    }
    // Large text scales every pixel: never open larger than the screen.
    const QRect area = screen->availableGeometry();
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(size.boundedTo(area.size() - frame).expandedTo(minimumSizeHint()));
    move(area.center() - rect().center());
}

void TMainFrm::CreateServices() {
    // The client starts with the deployment's hosts, keys and stored token.
    Dropbox = std::make_unique<TDropbox>(StoreEndpointOf(FServices.Deploy), *FServices.System);
    Dropbox->OnAuthorizationContinueQuery = AskToContinueAuthorization(*FServices.Dialogs);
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
    FWebPage = new TWebPage({FServices.Dialogs, FServices.ErrorLogPath, Dropbox.get(),
                             TWebSyncSettings{docs, d.ProductFolder, d.WebIndexFileName}},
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
    AdvToolBarPager1Caption = new TElidedLabel(AdvToolBarPager1);
    AdvToolBarPager1Caption->setObjectName(QStringLiteral("AdvToolBarPager1Caption"));
    AdvToolBarPager1Caption->setAlignment(Qt::AlignCenter);
    AdvToolBarPager1Caption->setContentsMargins(6, 0, 8, 0); // clear of the frame edge
    AdvToolBarPager1->setCornerWidget(AdvToolBarPager1Caption, Qt::TopRightCorner);

    // Tools
    ToolsPage = MakePage("ToolsPage");
    auto* tools = new QHBoxLayout(ToolsPage);
    tools->setContentsMargins(4, 0, 4, 0);
    AdvPager = new QTabWidget(this);
    AdvPager->setObjectName(QStringLiteral("AdvPager"));
    FBoards =
        new TBoardPages({&FServices.Deploy, FServices.System, FServices.Info, FServices.Dialogs,
                         [this](const QString& caption) { SetToolBarCaption(caption); },
                         [this] { return DocsPathFileName; }},
                        AdvPager, ToolsPage);
    FStickPanel = new TStickPanel({FServices.Dialogs, FServices.ErrorLogPath, FServices.Drives,
                                   FServices.Monitor, FServices.Random, DFUFile.get()},
                                  ToolsPage);
    FStickPanel->Guard = [this](const std::function<void()>& body) { Guard(body); };
    FMailPage = new TMailPage(
        {FServices.Dialogs, FServices.System, &FServices.Deploy, FServices.ErrorLogPath},
        ToolsPage);
    FMailPage->Guard = [this](const std::function<void()>& body) { Guard(body); };
    tools->addWidget(FBoards->PCBVersionRG);
    tools->addWidget(FBoards->BrowseFileGB);
    tools->addWidget(FStickPanel->WipeSerialPlace);
    tools->addWidget(FStickPanel->USBWriteGB);
    tools->addWidget(FBoards->WritePlanLBL, 1);
    tools->addWidget(FStickPanel->USBStickRG);
    tools->addWidget(FMailPage->SendMailGB);
    tools->addStretch(0); // takes the room only while the write line is hidden

    // Web Update: its controls are the web page's (made with the client, CreateServices).
    WebPage = MakePage("WebPage");

    FDevTools = new TDevToolsPage(
        *FServices.Dialogs, *DFUFile, [this] { return FBoards->DirectoryBrowse.FileName; },
        AdvToolBarPager1);

    AdvToolBarPager1->addTab(ToolsPage, QStringLiteral("Tools"));
    AdvToolBarPager1->addTab(WebPage, QStringLiteral("Web Update"));
    AdvToolBarPager1->addTab(FDevTools->DevToolsPage, QStringLiteral("Dev Tools"));
    AdvToolBarPager1->setCurrentWidget(ToolsPage);
}

void TMainFrm::BuildBoardPager() {
    eMailPage = MakePage("eMailPage");
    FMailPage->BuildPage(eMailPage);
    AdvPager->addTab(eMailPage, QStringLiteral("eMail Files"));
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

// The whole path is made, the documents folder included, as a fresh account may lack it.
void TMainFrm::ForceFolder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return;
    if (info.exists() || !QDir().mkpath(path))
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
        FDevTools->Write2HexGB->hide();
        FDevTools->Write2DfuGB->hide();
        AdvToolBarPager1->setTabVisible(AdvToolBarPager1->indexOf(FDevTools->DevToolsPage), false);
    }

    // 3. The V8800 page is already active; no page entry runs for it.
    {
        const QSignalBlocker block(AdvPager);
        AdvPager->setCurrentWidget(FBoards->V8800ListPage);
    }
    FStickPanel->SerialNumberPanel->show(); // the group and the wipe button: steps 4 and 9

    // 4.
    FMailPage->SendMailGB->setEnabled(false);
    FStickPanel->WriteWipeFileGB->hide();

    // 5-6. The PC folder tree, the HX310 folder as the others; existing folders and their
    // files stay as they are.
    const QString docs = GetMyDocuments();
    DocsPathFileName = docs;
    ForceFolder(ProductFolderPath());
    for (tSystem s : {stK310, stP310, stW310, stV8800, stHX310})
        ForceFolder(FBoards->FamilyFolderPath(s));

    // 7. The USB watcher and the first stick list; writing stays disabled until a stick
    // is chosen.
    FStickPanel->Start();

    // 8.
    FMailPage->FillFileTypes();

    // 9. The K310 page starts on PCB version V4; the V8800 page shows its containers.
    FBoards->PCBVersionRG->hide();
    FBoards->SetupPCBVersion_K310();
    FBoards->SetupFilesonPCSG(stK310);
    FBoards->ApplicationFilesonPC(stK310);
    FBoards->ListContainers();

    // 10. The firmware container converter is made with the window (CreateServices).

    // 11.
    AdvToolBarPager1->setCurrentWidget(ToolsPage);
    FUpdatePanel->Start(); // "Debug Logging" unchecked
    FMailPage->StatusMemo->clear();

    // 12. The web lists belong to the web page's core and start empty.

    // 13. The web file store client got the stored token when it was made (CreateServices).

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

void TMainFrm::AdvPagerChange(int index) {
    const std::optional<tSystem> family = FBoards->FamilyOf(AdvPager->widget(index));
    // Writing belongs to the board pages; elsewhere nothing names what would be written.
    FStickPanel->USBWriteGB->setVisible(family.has_value());
    FBoards->WritePlanLBL->setVisible(family.has_value());
    if (!family) { // the e-mail page: no board's selection to report
        SetToolBarCaption(QString());
        FStickPanel->SerialNumberPanel->hide();
        FStickPanel->WriteWipeFileGB->hide();
        EnterMailPage();
        return;
    }
    const tSystem s = *family;
    FMailPage->Leave();
    FStickPanel->SerialNumberPanel->setVisible(s == stV8800);
    FStickPanel->WriteWipeFileGB->setVisible(s != stV8800);
    if (s != stV8800)
        FStickPanel->WriteWipeFileGB->setText(
            QStringLiteral("Create %1 wipe file").arg(SystemName(s)));
    FBoards->EnterPage(s);
}
