#include "app/main_window.h"

#include "app/DownloadListV.h"
#include "app/pages/board_pages.h"
#include "app/pages/dev_tools_page.h"

#include "app/controls.h"
#include "app/pages/stick_panel.h"
#include "core/settings.h"
#include "formats/DFUFile.h"
#include "platform/errors.h"
#include "platform/system_services.h"
#include "platform/user_dialogs.h"
#include "platform/version_info.h"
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
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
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
    connect(DebugLogging, &QAction::triggered, this,
            [this] { Guard([&] { DebugLoggingClick(); }); });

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
    Dropbox = std::make_unique<TDropbox>(StoreEndpointOf(FServices.Deploy), *FServices.System,
                                         *FServices.Dialogs);
    Dropbox->OnDownloadProgress = [this](TDropbox&, qint64 position, qint64 total, bool& cancel) {
        DropboxDownloadProgress(position, total, cancel);
    };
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
    SendMailGB = MakeGlowButton(ToolsPage, "SendMailGB", QStringLiteral("Send Mail"));
    tools->addWidget(FBoards->PCBVersionRG);
    tools->addWidget(FBoards->BrowseFileGB);
    tools->addWidget(FStickPanel->WipeSerialPlace);
    tools->addWidget(FStickPanel->USBWriteGB);
    tools->addWidget(FBoards->WritePlanLBL, 1);
    tools->addWidget(FStickPanel->USBStickRG);
    tools->addWidget(SendMailGB);
    tools->addStretch(0); // takes the room only while the write line is hidden

    // Web Update
    WebPage = MakePage("WebPage");
    auto* web = new QHBoxLayout(WebPage);
    web->setContentsMargins(4, 2, 4, 2);
    DropBoxConnectGB =
        MakeGlowButton(WebPage, "DropBoxConnectGB", QStringLiteral("Web Update Files"));
    ConnLbl = new QLabel(QStringLiteral("Not connected"), WebPage);
    ConnLbl->setObjectName(QStringLiteral("ConnLbl"));
    DownloadAllGB = MakeGlowButton(WebPage, "DownloadAllGB", QStringLiteral("Download All..."));
    web->addWidget(DropBoxConnectGB);
    web->addWidget(ConnLbl);
    web->addStretch(1);
    web->addWidget(DownloadAllGB);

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
    BuildEmailPage();
    AdvPager->addTab(eMailPage, QStringLiteral("eMail Files"));
}

void TMainFrm::BuildEmailPage() {
    auto* grid = new QGridLayout(eMailPage);
    grid->setContentsMargins(4, 2, 4, 2);
    AttachedFileLBL = new TDataLabel(QStringLiteral("Attached File"), QString(), eMailPage);
    AttachedFileLBL->setObjectName(QStringLiteral("AttachedFileLBL"));
    MailRecipientListCG = new TCheckGroup(QStringLiteral("Mail Recipient list"), eMailPage);
    MailRecipientListCG->setObjectName(QStringLiteral("MailRecipientListCG"));
    auto* notesLabel = new QLabel(QStringLiteral("Notes for eMail :-"), eMailPage);
    notesLabel->setObjectName(QStringLiteral("eMailNoteLBL"));
    auto* notesPlace = new QWidget(eMailPage); // the notes box hides the status box
    auto* notesStack = new QGridLayout(notesPlace);
    notesStack->setContentsMargins(0, 0, 0, 0);
    eMailNoteMemo = new QPlainTextEdit(notesPlace);
    eMailNoteMemo->setObjectName(QStringLiteral("eMailNoteMemo"));
    StatusMemo = new QPlainTextEdit(notesPlace);
    StatusMemo->setObjectName(QStringLiteral("StatusMemo"));
    StatusMemo->setReadOnly(true);
    StatusMemo->hide();
    notesStack->addWidget(StatusMemo, 0, 0);
    notesStack->addWidget(eMailNoteMemo, 0, 0);
    eMailPUM = new QMenu(eMailNoteMemo);
    eMailPUM->setObjectName(QStringLiteral("eMailPUM"));
    QAction* clear = eMailPUM->addAction(QStringLiteral("Clear Text"));
    clear->setObjectName(QStringLiteral("CleareEmailMemoText"));
    eMailNoteMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(eMailNoteMemo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { eMailPUM->popup(eMailNoteMemo->mapToGlobal(p)); });

    DriveComboBox = new QComboBox(eMailPage);
    DriveComboBox->setObjectName(QStringLiteral("DriveComboBox"));
    DirectoryListBox = new QTreeView(eMailPage);
    DirectoryListBox->setObjectName(QStringLiteral("DirectoryListBox"));
    CheckFileListBox = new QListWidget(eMailPage);
    CheckFileListBox->setObjectName(QStringLiteral("CheckFileListBox"));
    FileTypeCB = new TCheckGroup(QStringLiteral("File Type Selection"), eMailPage);
    FileTypeCB->setObjectName(QStringLiteral("FileTypeCB"));

    auto* left = new QVBoxLayout;
    left->addWidget(MailRecipientListCG);
    left->addWidget(notesLabel);
    left->addWidget(notesPlace, 1);
    auto* middle = new QVBoxLayout;
    middle->addWidget(DriveComboBox);
    middle->addWidget(DirectoryListBox, 1);
    grid->addWidget(AttachedFileLBL, 0, 0, 1, 4);
    grid->addLayout(left, 1, 0);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(CheckFileListBox, 1, 2);
    grid->addWidget(FileTypeCB, 1, 3);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(2, 3);
    grid->setColumnStretch(3, 2);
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
    CheckUpdatesPUM = new QMenu(StatusBar);
    CheckUpdatesPUM->setObjectName(QStringLiteral("CheckUpdatesPUM"));
    CheckVersion = CheckUpdatesPUM->addAction(QStringLiteral("Check for Updates"));
    CheckVersion->setObjectName(QStringLiteral("CheckVersion"));
    DebugLogging = CheckUpdatesPUM->addAction(QStringLiteral("Debug Logging"));
    DebugLogging->setObjectName(QStringLiteral("DebugLogging"));
    DebugLogging->setCheckable(true);
    StatusBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(StatusBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { CheckUpdatesPUM->popup(StatusBar->mapToGlobal(p)); });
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
    SendMailGB->setEnabled(false);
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
    FileTypeCB->SetItems({QStringLiteral("Moment Capture Data"),
                          QStringLiteral("Radius Adjust Data"),
                          QStringLiteral("EEprom Backup Data"), QStringLiteral("Text File"),
                          QStringLiteral("All Files")});

    // 9. The K310 page starts on PCB version V4; the V8800 page shows its containers.
    FBoards->PCBVersionRG->hide();
    FBoards->SetupPCBVersion_K310();
    FBoards->SetupFilesonPCSG(stK310);
    FBoards->ApplicationFilesonPC(stK310);
    FBoards->ListContainers();

    // 10. The firmware container converter is made with the window (CreateServices).

    // 11.
    AdvToolBarPager1->setCurrentWidget(ToolsPage);
    DebugLogging->setChecked(false);
    DebugLog = false;
    StatusMemo->clear();

    // 12.
    FileDataList.clear();

    // 13. The web file store client (made with the window) gets the stored token.
    Dropbox->SetToken(FServices.Deploy.DropboxAppCredentials.AccessToken);
    Dropbox->SetTokenSecret(FServices.Deploy.DropboxAppCredentials.TokenSecret);

    // 14.
    DownloadAllGB->hide();
    DownloadAllGB->setEnabled(false);
    DownloadAllGB->setText(QStringLiteral("No Files to Download"));

    // 15. Settings for the update component.
    WebUpdate1.Password = FServices.Deploy.UpdateServerAccount.Password;
    WebUpdate1.Host = FServices.Deploy.UpdateServerAccount.Host;
    WebUpdate1.UserID = FServices.Deploy.UpdateServerAccount.UserID;
    WebUpdate1.URL = FServices.Deploy.UpdateControlFileURL;
    WebUpdate1.ConnectSilent = true;
    WebUpdate1.FtpUpdate = true;

    // 16. A first start counts as checked today.
    const QVariant last = FServices.Info->ReturnVariable(ivLASTVERSIONCHECK);
    if (last.isValid() && last.toString().isEmpty())
        FServices.Info->SetVariable(
            ivLASTVERSIONCHECK,
            QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
}

void TMainFrm::FormClose() {
    FClosed = true;
    FStickPanel->Stop();
    Dropbox.reset();
    FileDataList.clear();
}

void TMainFrm::DropboxDownloadProgress(qint64 received, qint64 total, bool& cancel) {
    if (OKRightDlg) {
        OKRightDlg->ProgressBar->setMaximum(int(quint32(total)));
        OKRightDlg->ProgressBar->setValue(int(quint32(received)));
    }
    QCoreApplication::processEvents();
    cancel = FCancel;
}

void TMainFrm::closeEvent(QCloseEvent* e) {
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
        SendMailGB->show();
        SendMailGB->setEnabled(false);
        const QSignalBlocker block(MailRecipientListCG);
        QStringList labels;
        for (const tMailRecipient& r : FServices.Deploy.MailRecipients)
            labels << r.ListLabel;
        MailRecipientListCG->SetItems(labels);
        return;
    }
    const tSystem s = *family;
    SendMailGB->hide();
    FStickPanel->SerialNumberPanel->setVisible(s == stV8800);
    FStickPanel->WriteWipeFileGB->setVisible(s != stV8800);
    if (s != stV8800)
        FStickPanel->WriteWipeFileGB->setText(
            QStringLiteral("Create %1 wipe file").arg(SystemName(s)));
    FBoards->EnterPage(s);
}

void TMainFrm::DebugLoggingClick() {
    DebugLog = !DebugLog;
    DebugLogging->setChecked(DebugLog);
    WebUpdate1.Logging = DebugLog;
    if (DebugLog)
        WebUpdate1.LogFileName = FServices.Deploy.UpdateLogFileName;
}
