#pragma once

#include "app/DownloadListV.h"
#include "platform/system_services.h"
#include "web/web_sync.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QTabWidget;
class QToolButton;
class QTreeWidgetItem;
class QWidget;
class TDropbox;
class TJobRunner;
class TUserDialogs;

// What the web page is handed by the window.
struct TWebPageServices {
    TUserDialogs* Dialogs = nullptr;
    QString ErrorLogPath;
    TDropbox* Client = nullptr; // the window's client; outlives the page's transfers
    TWebSyncSettings Settings;
    // The tool bar and its "Tools" tab, where the Web File List window's "Close" goes back.
    QTabWidget* ToolBar = nullptr;
    QWidget* ToolsPage = nullptr;
};

// The system services the store client is given: the browser for its authorisation is
// opened on the window's thread, also while the client works on the page's worker.
class TWindowThreadSystem : public TSystemServices {
public:
    explicit TWindowThreadSystem(TSystemServices& system) : FSystem(system) {}
    QString DocumentsFolder() const override { return FSystem.DocumentsFolder(); }
    QString ComputerName() const override { return FSystem.ComputerName(); }
    bool OpenUrl(const QString& url) override;
    // The worker the client runs on; set once the page exists.
    QPointer<TJobRunner> Jobs;

private:
    TSystemServices& FSystem;
};

// The answer to the store client's question after the browser was opened for the
// authorisation: an OK/Cancel box titled "Click OK when ready or Cancel to abort"; OK
// goes on. `dialogs` must outlive the handler.
std::function<void(TDropbox&, bool&)> AskToContinueAuthorization(TUserDialogs& dialogs);

// The "Web Update" tab: "Web Update Files" / "Refresh", the connection label and the
// hidden "Download All..." twin of the Web File List window's button. It owns the web
// update core and drives the Web File List window: the published tree, the download
// buttons, Cancel, the status line and the progress bar. A connect or a download run goes
// on the page's worker (the window keeps painting and answering); while it runs every
// button that could start another transfer is disabled and Cancel is offered.
class TWebPage : public QObject {
    Q_OBJECT
public:
    TWebPage(TWebPageServices services, QWidget* webPage);
    ~TWebPage() override;

    // Controls, each with its name as objectName, laid out on the tab.
    QToolButton* DropBoxConnectGB;
    QLabel* ConnLbl;
    QToolButton* DownloadAllGB;

    // The Web File List window, made by the program entry after the main window.
    void AttachWindow(TOKRightDlg* window);

    // Start-up: the hidden, disabled "No Files to Download" button.
    void Start();
    // The connect flow: walk the published tree, compare, count, show the account. Starts
    // it on the worker and returns; the result is shown when it arrives.
    void ConnectFiles();
    // The download run of every new or changed file, started the same way.
    void DownloadAll();
    // The client's progress, on the worker: the current transfer's bytes go to the
    // window's bar, and `cancel` asks the client to stop once the user cancelled.
    void ReportTransfer(qint64 position, qint64 total, bool& cancel);
    // The bar, on the window's thread.
    void ShowProgress(qint64 position, qint64 total);
    void Cancel();
    bool Busy() const;
    // The worker of the page's transfers.
    TJobRunner& Jobs() const { return *FJobs; }

    // The sync core; not to be touched while Busy().
    TWebSync& Sync() const { return *FSync; }

    // Runs a handler body under the window's error hook.
    std::function<void(const std::function<void()>&)> Guard;

private:
    void BuildControls(QWidget* webPage);
    void BeginTransfer();
    void EndTransfer();
    void ConnectEnded(const TConnectResult& r);
    void DownloadEnded(const TDownloadRunResult& run);
    void FileStarted(int entry, int number, int count, const QString& name);
    TWebEvents WorkerEvents();
    void RunGuarded(const std::function<void()>& body);
    void ShowDownloadButtons();
    void ShowWindow();
    void RebuildTree();
    void Report(const TOutcome& failure, const QString& title);
    void SetStatus(const QString& text);

    TWebPageServices FServices;
    std::unique_ptr<TWebSync> FSync;
    TJobRunner* FJobs; // a child of the page; stopped before the sync core goes
    QPointer<TOKRightDlg> FWindow;
    std::vector<QTreeWidgetItem*> FItems; // per entry of Nodes(), into the window's tree
};
