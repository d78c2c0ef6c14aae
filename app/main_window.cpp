#include "app/main_window.h"

#include "app/button_icons.h"
#include "app/keyboard.h"
#include "app/pages/board_pages.h"
#include "app/pages/dev_tools_page.h"
#include "app/pages/mail_page.h"
#include "app/pages/stick_panel.h"
#include "app/pages/update_panel.h"
#include "app/pages/web_page.h"
#include "app/shell_wiring.h"
#include "core/job_runner.h"
#include "formats/DFUFile.h"
#include "platform/errors.h"
#include "platform/system_services.h"
#include "platform/version_info.h"
#include "web/Dropbox.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

TMainFrm::TMainFrm(TMainFrmServices services, QWidget* parent)
    : QMainWindow(parent), FServices(std::move(services)),
      FHook(*FServices.Dialogs, FServices.ErrorLogPath) {
    setObjectName(QStringLiteral("MainFrm"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setWindowTitle(QString()); // the caption lives in the tool bar pager

    // The long-lived parts and the pages exist before any start-up step can fail (the stick
    // panel's are made with it), so a half-built window never reaches for one not made.
    BuildShell(*this, *this);
    CreatePages();
    ConnectHandlers(*this);
    SetMainButtonIcons(*this);
    InstallKeyboard(*this);

    Guard([&] { FormCreate(); });
    // Sized after the start-up steps, which hide the controls the first page does not use.
    FitToScreen(*this, *this);
}

void TMainFrm::CreatePages() {
    const TMainFrmServices& s = FServices;
    DFUFile = std::make_unique<tDFUFile>();
    FBoards = new TBoardPages({&s.Deploy, s.System, s.Info, s.Dialogs,
                               [this](const QString& caption) { SetToolBarCaption(caption); },
                               [this] { return DocsPathFileName; }},
                              AdvPager, ToolsPage);
    FStickPanel =
        new TStickPanel({s.Dialogs, s.ErrorLogPath, s.Drives, s.Monitor, s.Random, DFUFile.get(),
                         s.HistoryPath, [this](const QString& line) { WebUpdate1.LogLine(line); }},
                        ToolsPage);
    FStickPanel->Guard = [this](const std::function<void()>& body) { Guard(body); };
    FMailPage = new TMailPage({s.Dialogs, s.System, &s.Deploy, s.ErrorLogPath}, ToolsPage);
    FMailPage->Guard = [this](const std::function<void()>& body) { Guard(body); };
    FDevTools = new TDevToolsPage(
        *s.Dialogs, [this] { return FBoards->DirectoryBrowse.FileName; }, AdvToolBarPager1);
    FDevTools->Guard = [this](const std::function<void()>& body) { Guard(body); };
    FMailPage->BuildPage(eMailPage);
    CreateStickTools();
    AddShellTabs(*this,
                 {FBoards->PCBVersionRG, FBoards->BrowseFileGB, FStickPanel->WipeSerialPlace,
                  FStickPanel->USBWriteGB, FBoards->WritePlanLBL, FStickPanel->USBStickRG,
                  FMailPage->SendMailGB},
                 FBoards->WritePlanLBL, FDevTools->DevToolsPage);
    // A stick write's progress and Cancel: out of the Tools row, whose buttons never move,
    // and no taller than the panels' text, so the status bar keeps its height.
    const int line = StatusPanels[0]->sizeHint().height();
    for (QWidget* c : {static_cast<QWidget*>(FStickPanel->WriteProgressPB),
                       static_cast<QWidget*>(FStickPanel->CancelWriteGB)}) {
        c->setMaximumHeight(line);
        StatusBar->addPermanentWidget(c);
    }
    FUpdatePanel = new TUpdatePanel({s.Dialogs, s.Info, &WebUpdate1, s.Deploy.UpdateLogFileName},
                                    StatusBar, StatusPanels[3]);
    AddHelpButton(*this, FUpdatePanel->HelpGB);

    // The client starts with the deployment's hosts, keys and stored token.
    DropboxSystem = std::make_unique<TWindowThreadSystem>(*s.System);
    Dropbox = std::make_unique<TDropbox>(StoreEndpointOf(s.Deploy), *DropboxSystem);
    Dropbox->OnAuthorizationContinueQuery = AskToContinueAuthorization(*s.Dialogs);
    // Without a documents folder the page reports it at the first connect.
    QString docs;
    try {
        docs = GetMyDocuments();
    } catch (const EZentrivo&) {
    }
    const TDeployment& d = s.Deploy;
    FWebPage = new TWebPage({s.Dialogs, s.ErrorLogPath, Dropbox.get(),
                             TWebSyncSettings{docs, d.ProductFolder, d.WebIndexFileName},
                             AdvToolBarPager1, ToolsPage},
                            WebPage);
    DropboxSystem->Jobs = &FWebPage->Jobs();
    for (TJobRunner* jobs : PageJobs())
        connect(jobs, &TJobRunner::Finished, this, &TMainFrm::JobEnded);
}

std::vector<TJobRunner*> TMainFrm::PageJobs() const {
    return {&FWebPage->Jobs(), &FMailPage->Jobs(), &FDevTools->Jobs(), &FStickPanel->Jobs()};
}

bool TMainFrm::JobsRunning() const {
    for (TJobRunner* jobs : PageJobs())
        if (jobs->Busy())
            return true;
    return false;
}

TMainFrm::~TMainFrm() {
    if (!FClosed)
        FormClose();
}

bool TMainFrm::IsPrimaryDeveloper() const {
    return FServices.Deploy.IsPrimaryDeveloperComputer(FServices.System->ComputerName());
}

QString TMainFrm::GetMyDocuments() const {
    QString docs = FServices.System->DocumentsFolder();
    while (docs.size() > 1 && (docs.endsWith(QLatin1Char('/')) || docs.endsWith(QLatin1Char('\\'))))
        docs.chop(1);
    if (docs.isEmpty())
        throw EZentrivo(QStringLiteral("Could not find My Documents folder location."));
    return docs;
}

void TMainFrm::SetToolBarCaption(const QString& caption) {
    AdvToolBarPager1Caption->setText(caption);
}

QString TMainFrm::ToolBarCaption() const {
    return AdvToolBarPager1Caption->text();
}

void TMainFrm::FormCreate() {
    // 1. Version texts.
    const TVersionInfo version = TVersionInfo::Program();
    StatusPanels[0]->setText(QStringLiteral("Ver: ") + version.CommentsText);
    StatusPanels[1]->setText(QStringLiteral("Ver: ") + version.FileVersion);

    // 2. Developer tools only on the first and third developer computers.
    FDevTools->Start(IsPrimaryDeveloper(), AdvToolBarPager1);

    // 3. The V8800 page is already active; no page entry runs for it.
    FBoards->ShowFirstPage();
    FStickPanel->SerialNumberPanel->show(); // the group and the wipe button: steps 4 and 9

    // 4. Sending waits for the e-mail page; the wipe button for a family page.
    FMailPage->SendMailGB->setEnabled(false);
    FStickPanel->WriteWipeFileGB->hide();

    // 5-6. The PC folder tree, the HX310 folder as the others.
    DocsPathFileName = GetMyDocuments();
    FBoards->MakeFolders();

    // 7. The USB watcher and the first stick list; writing stays disabled until a stick
    // is chosen.
    FStickPanel->Start();

    // 8. The e-mail page's file types.
    FMailPage->FillFileTypes();

    // 9. The K310 page starts on PCB version V4; the V8800 page shows its containers and
    // its plan starts with the serial number the box shows.
    FBoards->Start();
    SerialNumberEDTChange();

    // 10. The firmware container converter is made with the window (CreatePages).

    // 11. The Tools tab, "Debug Logging" unchecked, an empty mail status.
    AdvToolBarPager1->setCurrentWidget(ToolsPage);
    FUpdatePanel->Start();
    FMailPage->StatusMemo->clear();

    // 12. The web lists belong to the web page's core and start empty.

    // 13. The web file store client got the stored token when it was made (CreatePages).

    // 14. The web page's download button, hidden and disabled.
    FWebPage->Start();

    // 15-16. Settings for the update component; a first start counts as checked today.
    FUpdatePanel->Configure(FServices.Deploy);
}

void TMainFrm::FormClose() {
    FClosed = true;
    // The workers use the client and the pages' cores: they end first.
    for (TJobRunner* jobs : PageJobs())
        jobs->Stop();
    FStickPanel->Stop();
    FMailPage->Cancel();
    Dropbox.reset();
}

void TMainFrm::closeEvent(QCloseEvent* e) {
    // Long work is running: it is cancelled, and the window closes once it has ended.
    if (CancelJobsForClose()) {
        e->ignore();
        return;
    }
    Guard([&] { FormClose(); });
    QMainWindow::closeEvent(e);
}

bool TMainFrm::CancelJobsForClose() {
    if (!JobsRunning())
        return false;
    FCloseWhenIdle = true;
    if (FWebPage->Busy())
        FWebPage->Cancel();
    if (FMailPage->Sending())
        FMailPage->Cancel();
    FDevTools->Jobs().Cancel();
    FStickPanel->CancelForClose(); // the old file stays on the stick
    return true;
}

void TMainFrm::JobEnded() {
    if (!FCloseWhenIdle || JobsRunning())
        return;
    FCloseWhenIdle = false;
    // After the job's own end has been shown, never inside it.
    QTimer::singleShot(0, this, [this] { close(); });
}

void TMainFrm::AdvPagerChange(int index) {
    const std::optional<tSystem> family = FBoards->FamilyOf(AdvPager->widget(index));
    // Writing belongs to the board pages; elsewhere nothing names what would be written.
    FStickPanel->USBWriteGB->setVisible(family.has_value());
    FBoards->WritePlanLBL->setVisible(family.has_value());
    // The board's places keep their room on the board pages only (Write never moves there);
    // on the e-mail page the stick list and "Send Mail" take it, in view on a small screen.
    FStickPanel->WipeSerialPlace->setVisible(family.has_value());
    QSizePolicy keep = FBoards->PCBVersionRG->sizePolicy();
    keep.setRetainSizeWhenHidden(family.has_value());
    FBoards->PCBVersionRG->setSizePolicy(keep);
    if (!family) { // the e-mail page: no board's plan to report
        ShowWritePlan();
        FBoards->PCBVersionRG->hide(); // no board here, so no PCB version either
        FStickPanel->SerialNumberPanel->hide();
        FStickPanel->WriteWipeFileGB->hide();
        EnterMailPage();
        ShowStickFiles(true);
        return;
    }
    FMailPage->Leave();
    FStickPanel->ShowFamilyButtons(*family);
    FBoards->EnterPage(*family);
    ShowStickFiles(true); // the page's entry laid its USB grid out afresh
}

void TMainFrm::DropBoxConnectGBClick() {
    FWebPage->ConnectFiles();
}

void TMainFrm::DownloadAllGBClick() {
    FWebPage->DownloadAll();
}

// On the worker: the page passes the figures to its bar and the user's cancel to the client.
void TMainFrm::DropboxDownloadProgress(qint64 received, qint64 total, bool& cancel) {
    FWebPage->ReportTransfer(received, total, cancel);
}
