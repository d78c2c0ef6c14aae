/*
 * Runs the "Web Update" tab and the Web File List window it drives. A connect or a download is
 * handed to the page's TJobRunner worker. The worker calls into the TWebSync core through
 * TWebEvents callbacks, which forward the user's cancel and post each file's start back to the
 * window's thread. The finished result comes back through RunGuarded into ConnectEnded or
 * DownloadEnded. AttachWindow must come before a connect for the tree and status to be shown.
 * RebuildTree fills FItems, and FileStarted later uses it to select the current file by node
 * index.
 */
#include "app/pages/web_page.h"

#include "app/DownloadListV.h"
#include "app/controls.h"
#include "app/plain_failure.h"
#include "core/error_log.h"
#include "core/job_runner.h"
#include "platform/errors.h"
#include "platform/user_dialogs.h"
#include "web/Dropbox.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <climits>

namespace {
// Each line goes through EscapeServerText in order; an empty list gives an empty list.
QStringList Escaped(const QStringList& lines) {
    QStringList r;
    for (const QString& l : lines)
        r << EscapeServerText(l);
    return r;
}
} // namespace

// Without a worker the call goes straight to the wrapped services. Otherwise the opening is handed
// to RunOnOwnerThread and its answer is read back through the captured flag.
bool TWindowThreadSystem::OpenUrl(const QString& url) {
    if (!Jobs)
        return FSystem.OpenUrl(url);
    bool opened = false;
    Jobs->RunOnOwnerThread([&] { opened = FSystem.OpenUrl(url); });
    return opened;
}

// The handler keeps `dialogs` by reference and ignores the client it is given. Only an OK press
// sets `ok`; Cancel or any other result leaves it false.
std::function<void(TDropbox&, bool&)> AskToContinueAuthorization(TUserDialogs& dialogs) {
    return [&dialogs](TDropbox&, bool& ok) {
        QString title = QCoreApplication::applicationName();
        // An unset application name would leave the box untitled, so a fixed title stands in.
        if (title.isEmpty())
            title = QStringLiteral("Zentrivo");
        ok = dialogs.Message(title, TMsgIcon::Confirmation, TMsgButtons::OkCancel,
                             QStringLiteral("Click OK when ready or Cancel to abort")) ==
             TMsgResult::Ok;
    };
}

TWebPage::TWebPage(TWebPageServices services, QWidget* webPage)
    : QObject(webPage), FServices(std::move(services)) {
    // The controls exist before anything can touch them. The sync core is built over the client
    // before the worker that calls it.
    BuildControls(webPage);
    FSync = std::make_unique<TWebSync>(*FServices.Client, FServices.Settings);
    FJobs = new TJobRunner(this);
    // A job that throws still restores the buttons first. The exception is then rethrown inside
    // RunGuarded, so the window's error hook reports it instead of it escaping the worker's
    // callback.
    FJobs->OnUnexpected = [this](std::exception_ptr e) {
        EndTransfer();
        RunGuarded([e] { std::rethrow_exception(e); });
    };
    connect(FJobs, &TJobRunner::Progress, this, &TWebPage::ShowProgress);
    // The question after the browser step is the window's; from the worker it waits for
    // the window, and a cancelled job answers no.
    if (auto ask = FServices.Client->OnAuthorizationContinueQuery)
        FServices.Client->OnAuthorizationContinueQuery = [this, ask](TDropbox& client, bool& ok) {
            // The client's own handler is wrapped only when one was set; the wrapper keeps it as
            // `ask`.
            ok = false;
            FJobs->RunOnOwnerThread([&] { ask(client, ok); });
        };
}

// The worker uses the sync core and the client: it ends before either goes.
TWebPage::~TWebPage() {
    FJobs->Stop();
}

// With no Guard set, an exception from `body` goes straight to the caller.
void TWebPage::RunGuarded(const std::function<void()>& body) {
    if (Guard)
        Guard(body);
    else
        body();
}

void TWebPage::BuildControls(QWidget* webPage) {
    auto* layout = new QHBoxLayout(webPage);
    layout->setContentsMargins(4, 2, 4, 2);
    DropBoxConnectGB = MakeGlowButton(webPage, "DropBoxConnectGB", WebTexts::ConnectCaption());
    ConnLbl = new QLabel(WebTexts::NotConnected(), webPage);
    ConnLbl->setObjectName(QStringLiteral("ConnLbl"));
    ConnLbl->setMinimumWidth(200);
    DownloadAllGB = MakeGlowButton(webPage, "DownloadAllGB", WebTexts::DownloadAllCaption());
    layout->addWidget(DropBoxConnectGB);
    layout->addWidget(ConnLbl);
    layout->addStretch(1);
    layout->addWidget(DownloadAllGB);
}

// The old window's connections to this page are dropped and FItems cleared, since those items
// belong to the old window's tree. Passing null just detaches. Attaching the same window again
// does not double its connections.
void TWebPage::AttachWindow(TOKRightDlg* window) {
    if (FWindow)
        FWindow->disconnect(this);
    FWindow = window;
    FItems.clear();
    if (!window)
        return;
    connect(window, &TOKRightDlg::DownloadAllRequested, this,
            [this] { RunGuarded([this] { DownloadAll(); }); });
    connect(window, &TOKRightDlg::ToolsPageRequested, this, [this] {
        if (FServices.ToolBar && FServices.ToolsPage)
            FServices.ToolBar->setCurrentWidget(FServices.ToolsPage);
    });
    connect(window, &TOKRightDlg::CancelRequested, this, &TWebPage::Cancel);
    ShowDownloadButtons();
}

void TWebPage::Start() {
    DownloadAllGB->hide();
    DownloadAllGB->setEnabled(false);
    DownloadAllGB->setText(DownloadCaption(0));
}

bool TWebPage::Busy() const {
    return FJobs->Busy();
}

// This only asks. The worker sees the request through Cancelled() in WorkerEvents and
// ReportTransfer, and the buttons come back when the result arrives.
void TWebPage::Cancel() {
    if (FJobs->Busy()) {
        FJobs->Cancel();
        SetStatus(QStringLiteral("Cancelling..."));
    }
}

// Buttons off and Cancel on for the length of one transfer.
void TWebPage::BeginTransfer() {
    DropBoxConnectGB->setEnabled(false);
    DownloadAllGB->setEnabled(false);
    if (FWindow) {
        FWindow->DownloadAllGB->setEnabled(false);
        FWindow->CancelGB->setEnabled(true);
    }
}

// Download All is not simply re-enabled. ShowDownloadButtons recomputes it, so it stays off when
// the core has nothing to download.
void TWebPage::EndTransfer() {
    DropBoxConnectGB->setEnabled(true);
    if (FWindow)
        FWindow->CancelGB->setEnabled(false);
    ShowDownloadButtons();
}

// The sync core looks at its own cancel request, on the worker; it is passed on there at
// every transfer event and before every file.
TWebEvents TWebPage::WorkerEvents() {
    TWebEvents events;
    // The byte counts are ignored here; this event only carries the user's cancel over to the
    // core.
    events.Progress = [this](qint64, qint64) {
        if (FJobs->Cancelled())
            FSync->Cancel();
    };
    return events;
}

// `cancel` is only ever set, never cleared, so a stop the caller already asked for stands.
void TWebPage::ReportTransfer(qint64 position, qint64 total, bool& cancel) {
    FJobs->ReportProgress(position, total);
    if (FJobs->Cancelled())
        cancel = true;
}

void TWebPage::ShowDownloadButtons() {
    const QString caption = FSync->DownloadButtonCaption();
    const bool enabled = FSync->DownloadButtonEnabled() && !FJobs->Busy();
    DownloadAllGB->setText(caption);
    DownloadAllGB->setEnabled(enabled);
    // Both buttons always agree, so the window never offers a stale count.
    if (FWindow) {
        FWindow->DownloadAllGB->setText(caption);
        FWindow->DownloadAllGB->setEnabled(enabled);
    }
}

void TWebPage::ShowWindow() {
    if (!FWindow)
        return;
    FWindow->show();
    FWindow->raise();
    FWindow->activateWindow();
}

void TWebPage::SetStatus(const QString& text) {
    if (FWindow)
        FWindow->StatusLBL->setText(text);
}

void TWebPage::ShowProgress(qint64 position, qint64 total) {
    if (FWindow) {
        // The bar counts in int: scale very large files down rather than wrap.
        int shift = 0;
        // Example: total 6,000,000,000 exceeds INT_MAX (2,147,483,647). A shift of 1 gives
        // 3,000,000,000, still too big, and a shift of 2 gives 1,500,000,000. The bar's maximum
        // becomes 1.5e9 and the position is divided by 4 as well. Negative values end the loop at
        // once and are clamped to 0.
        while ((total >> shift) > INT_MAX || (position >> shift) > INT_MAX)
            ++shift;
        FWindow->ProgressBar->setMaximum(int(qMax<qint64>(total, 0) >> shift));
        FWindow->ProgressBar->setValue(int(qMax<qint64>(position, 0) >> shift));
    }
}

// FItems[i] is the tree item of Nodes()[i]. A node's Parent must therefore name an earlier node,
// or at() throws. The root carries EntryRole -1, and each item carries its node index.
void TWebPage::RebuildTree() {
    FItems.clear();
    if (!FWindow)
        return;
    QTreeWidget* tree = FWindow->FilesTV;
    tree->clear();
    auto* root = new QTreeWidgetItem(tree, QStringList{WebTexts::TreeRoot()});
    FWindow->SetImage(root, kFolderImage);
    root->setData(0, TOKRightDlg::EntryRole, -1);
    const std::vector<TWebNode>& nodes = FSync->Nodes();
    FItems.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const TWebNode& n = nodes[i];
        QTreeWidgetItem* parent = n.Parent < 0 ? root : FItems.at(size_t(n.Parent));
        // Names from the server are shown escaped, never as markup or control characters.
        auto* item = new QTreeWidgetItem(parent, QStringList{EscapeServerText(n.Name)});
        FWindow->SetImage(item, n.IsDir ? kFolderImage : kFileImage);
        item->setData(0, TOKRightDlg::EntryRole, int(i));
        parent->setExpanded(true);
        FItems.push_back(item);
    }
    root->setExpanded(true);
    tree->setCurrentItem(root);
    tree->setFocus();
}

void TWebPage::Report(const TOutcome& failure, const QString& title) {
    // Nothing is logged without technical detail or without a log path.
    if (!failure.LogDetail.isEmpty() && !FServices.ErrorLogPath.isEmpty())
        LogError(EInOutError(title + QStringLiteral(": ") + failure.LogDetail),
                 FServices.ErrorLogPath);
}

void TWebPage::ConnectFiles() {
    // A second request while a transfer runs is dropped, not queued.
    if (FJobs->Busy())
        return;
    BeginTransfer();
    if (FWindow) {
        // The window's count is reset to zero until the new connect has counted again.
        FWindow->DownloadAllGB->setText(DownloadCaption(0));
        FWindow->ProgressBar->setValue(0);
    }
    ShowWindow();
    ConnLbl->setText(WebTexts::PleaseWait());
    SetStatus(WebTexts::PleaseWait());
    FJobs->Start<TConnectResult>(
        [this, events = WorkerEvents()] { return FSync->Connect(events); },
        [this](TConnectResult r) { RunGuarded([&] { ConnectEnded(r); }); });
}

void TWebPage::ConnectEnded(const TConnectResult& r) {
    // The tree and label are rebuilt from the core even after a failure. On failure the status
    // line shows the connection label instead of a download count.
    RebuildTree();
    ConnLbl->setText(r.ConnLbl);
    if (r)
        DropBoxConnectGB->setText(WebTexts::RefreshCaption());
    SetStatus(r ? FSync->DownloadButtonCaption() : r.ConnLbl);
    if (FWindow)
        FWindow->ProgressBar->setValue(0);
    // EndTransfer runs before any message box, so the buttons are already back while the boxes are
    // up.
    EndTransfer();
    if (!r) {
        Report(r, QStringLiteral("Web update connect"));
        FServices.Dialogs->Message(
            PlainFailureText(QStringLiteral("The web file store could not be read"), r),
            TMsgIcon::Error);
    }
    QStringList warnings;
    // Warnings are shown after failures too. Skipped entries are shown as given, while unreadable
    // index lines are escaped first.
    if (!r.Skipped.isEmpty())
        warnings << QStringLiteral("These published entries were left out:") << r.Skipped;
    if (!r.UnreadableIndexLines.isEmpty())
        warnings << QStringLiteral("These lines of the web index file could not be read; "
                                   "their files count as changed:")
                 << Escaped(r.UnreadableIndexLines);
    if (!warnings.isEmpty())
        FServices.Dialogs->Message(warnings.join(QLatin1Char('\n')), TMsgIcon::Warning);
}

void TWebPage::DownloadAll() {
    if (FJobs->Busy())
        return;
    BeginTransfer();
    ShowWindow();
    TWebEvents events = WorkerEvents();
    // Runs on the worker. It forwards a cancel before each file, then posts the window's part,
    // with the name already escaped, to the owner thread.
    events.FileStarted = [this](int entry, int number, int count) {
        if (FJobs->Cancelled())
            FSync->Cancel();
        // The name is read here, on the worker; the window only shows it.
        const QString name = EscapeServerText(FSync->Nodes().at(size_t(entry)).Name);
        FJobs->Post(
            [this, entry, number, count, name] { FileStarted(entry, number, count, name); });
    };
    FJobs->Start<TDownloadRunResult>(
        [this, events] { return FSync->DownloadAll(events); },
        [this](TDownloadRunResult run) { RunGuarded([&] { DownloadEnded(run); }); });
}

void TWebPage::FileStarted(int entry, int number, int count, const QString& name) {
    if (FWindow) {
        // FItems may be empty or shorter than the core's nodes, for instance after a new window
        // was attached, so the index is checked before use.
        if (entry >= 0 && size_t(entry) < FItems.size())
            FWindow->FilesTV->setCurrentItem(FItems[size_t(entry)]);
        FWindow->ProgressBar->setValue(0);
    }
    SetStatus(DownloadStatusText(number, count, name));
}

void TWebPage::DownloadEnded(const TDownloadRunResult& run) {
    if (FWindow)
        FWindow->ProgressBar->setValue(0);
    SetStatus(run.Cancelled ? run.Message + QStringLiteral(" - ") + WebTexts::Cancelled()
                            : run.Message);
    EndTransfer();
    // The run's summary is always shown. A failure adds a second box, a warning when no file is
    // listed in Failed and an error otherwise.
    FServices.Dialogs->Message(run.Message, TMsgIcon::Information);
    if (!run) {
        Report(run, QStringLiteral("Web update download"));
        FServices.Dialogs->Message(
            PlainFailureText(QStringLiteral("Not every file was downloaded"), run),
            run.Failed.isEmpty() ? TMsgIcon::Warning : TMsgIcon::Error);
    }
}
