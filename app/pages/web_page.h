#pragma once

#include "app/DownloadListV.h"
#include "web/web_sync.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QToolButton;
class QTreeWidgetItem;
class QWidget;
class TDropbox;
class UserDialogs;

// What the web page is handed by the window.
struct TWebPageServices {
    UserDialogs* Dialogs = nullptr;
    QString ErrorLogPath;
    TDropbox* Client = nullptr; // the window's client; outlives the page's transfers
    TWebSyncSettings Settings;
};

// The answer to the store client's question after the browser was opened for the
// authorisation: an OK/Cancel box titled "Click OK when ready or Cancel to abort"; OK
// goes on. `dialogs` must outlive the handler.
std::function<void(TDropbox&, bool&)> AskToContinueAuthorization(UserDialogs& dialogs);

// The "Web Update" tab: "Web Update Files" / "Refresh", the connection label and the
// hidden "Download All..." twin of the Web File List window's button. It owns the web
// update core and drives the Web File List window: the published tree, the download
// buttons, Cancel, the status line and the progress bar. While a connect or a download
// run is going every button that could start another transfer is disabled.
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
    // The connect flow: walk the published tree, compare, count, show the account.
    void ConnectFiles();
    // The download run of every new or changed file.
    void DownloadAll();
    // The client's progress: the current transfer's bytes on the window's bar, and the
    // window stays responsive (Cancel).
    void ShowProgress(qint64 position, qint64 total);
    void Cancel();
    bool Busy() const;
    // Asks a running transfer to stop so the window can close; true when one was running
    // (the page calls CloseWhenIdle once it has ended).
    bool StopForClose();

    TWebSync& Sync() const { return *FSync; }

    // The Web File List window's "Download All..." (the main window's handler).
    std::function<void()> DownloadAllGBClick;
    // The Web File List window's "Close": the main window's Tools tab.
    std::function<void()> ShowToolsPage;
    // The main window asked to close during a transfer, which has now ended.
    std::function<void()> CloseWhenIdle;

private:
    class TTransferScope;
    void BuildControls(QWidget* webPage);
    void SetTransferring(bool on);
    void ShowDownloadButtons();
    void ShowWindow();
    void RebuildTree();
    void Report(const TOutcome& failure, const QString& title);
    void SetStatus(const QString& text);

    TWebPageServices FServices;
    std::unique_ptr<TWebSync> FSync;
    QPointer<TOKRightDlg> FWindow;
    std::vector<QTreeWidgetItem*> FItems; // per entry of Nodes(), into the window's tree
    bool FCloseRequested = false;
};
