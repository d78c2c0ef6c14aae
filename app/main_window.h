#pragma once

#include "app/error_hook.h"
#include "app/shell_layout.h"
#include "core/deploy_constants.h"
#include "platform/stick_eject.h"
#include "update/web_update.h"
#include "usb/stick_files.h"
#include "usb/write_history.h"

#include <functional>

#include <memory>
#include <vector>

#include <QMainWindow>

class TSystemServices;
class TUserDialogs;
class tInfo;
class TDriveProvider;
class TDeviceMonitor;
class TUsbClass;
class TUsbStickList;
class tDFUFile;
class TDropbox;
class TStickPanel;
class TMailPage;
class TUpdatePanel;
class TAboutBox;
struct TUpdateResult;
class TWebPage;
class TBoardPages;
class TDevToolsPage;
class TStickGrids;
class THistoryWindow;
class QAction;
class QToolButton;
class TJobRunner;
class TWindowThreadSystem;

// What the main window is handed by the program entry (tests hand their own).
struct TMainFrmServices {
    TDeployment Deploy;
    TSystemServices* System = nullptr;
    tInfo* Info = nullptr;
    TUserDialogs* Dialogs = nullptr;
    QString ErrorLogPath = DefaultErrorLogPath();
    QString HistoryPath = DefaultWriteHistoryPath(); // every write and wipe onto a stick
    std::function<TOutcome(const QString& root)> Eject = EjectStick; // tests: a stand-in
    // The removable drives and the USB notifications; the platform's own when not set.
    TDriveProvider* Drives = nullptr;
    TDeviceMonitor* Monitor = nullptr;
    TRandom16* Random = nullptr; // the wipe and image tail bytes; the system's when not set
};

// The shell: the frame's controls (TShellControls), the long-lived parts, the page objects
// and the handlers, each forwarding to the page object that owns the work.
class TMainFrm : public QMainWindow, public TShellControls {
    Q_OBJECT
public:
    explicit TMainFrm(TMainFrmServices services, QWidget* parent = nullptr);
    ~TMainFrm() override;

    TWebUpdate WebUpdate1; // the update component; the update panel drives it
    QString DocsPathFileName;
    std::unique_ptr<tDFUFile> DFUFile; // the firmware container converter
    // What the store client asks of the system (the browser on the window's thread); it
    // outlives the client.
    std::unique_ptr<TWindowThreadSystem> DropboxSystem;
    std::unique_ptr<TDropbox> Dropbox; // the web file store client
    TAboutBox* AboutBox = nullptr;     // the splash, set by the program entry
    // The user chose to restart into an installed update; the program entry starts the
    // new copy once this one has let go of the single-instance lock.
    bool RestartRequested = false;

    QString GetMyDocuments() const;
    void FormCreate();
    void FormClose();
    void AdvPagerChange(int index);
    void SetToolBarCaption(const QString& caption);
    QString ToolBarCaption() const;
    const TMainFrmServices& Services() const { return FServices; }
    bool IsPrimaryDeveloper() const;

    // The page objects.
    TBoardPages& Boards() const { return *FBoards; }
    TStickPanel& StickPanel() const { return *FStickPanel; }
    TMailPage& MailPage() const { return *FMailPage; }
    TDevToolsPage& DevTools() const { return *FDevTools; }
    TWebPage& WebPanel() const { return *FWebPage; } // the "Web Update" tab
    TUpdatePanel& UpdatePanel() const { return *FUpdatePanel; }
    TUsbClass* FUsb() const;
    TUsbStickList* Sticks() const;
    // The workers of the pages' long work (web transfers, mail, conversions).
    std::vector<TJobRunner*> PageJobs() const;
    bool JobsRunning() const;

    // --- Board pages and Dev Tools ---
    void PCBVersionRGClick(int index);
    void K310FrameFilesonPCSGClickCell(int row, int column);
    void P310FrameFilesonPCSGClickCell(int row, int column);
    void W310FrameFilesonPCSGClickCell(int row, int column);
    void HX310FrameFilesonPCSGClickCell(int row, int column);
    void V8800FrameFilesonPCSGClickCell(int row, int column);
    void BrowseFileGBClick();
    void Write2HexGBClick();
    void Write2DfuGBClick();

    // --- USB sticks ---
    void UsbInserted();
    void UsbRemoved();
    void USBStickRGClick(int index);
    void USBDelayTimerTimer();
    void USBWriteGBClick();
    void WriteWipeFileGBClick();
    void EnableWritetoUSB1Click();
    void FamilyFrameFilesonUSBSGClickCell(tSystem s, int row, int column);
    void V8800FrameFilesonUSBSGDragDrop(const QString& fileName);
    void ShowWritePlan();
    // A stick write began or ended: what would change it is off while it runs.
    void StickWritingChanged(bool writing);
    void SerialNumberEDTChange();
    // What is on the chosen stick, in the USB grid of the page shown; `again` reads it even
    // when page and stick are the ones shown (after a write, on a page entry).
    void ShowStickFiles(bool again);
    void HistoryGBClick();
    void EjectGBClick();
    void EjectAfterWritingCBClick(bool checked);
    // After a write or wipe: the grid read again, and the stick ejected when the user asked
    // for that and the file was written.
    void AfterStickWrite(bool written);
    THistoryWindow* HistoryWindow() const { return FHistoryWindow; }
    TStickGrids& StickGrids() const { return *FStickGrids; }

    // The stick tools: the write history (the tool bar's corner), eject and eject after
    // writing (the stick list's pop-up menu).
    QToolButton* HistoryGB = nullptr;
    QAction* Eject1 = nullptr;              // "Eject" in the stick list's pop-up menu
    QAction* EjectAfterWritingCB = nullptr; // "Eject after writing", checkable, the same menu

    // --- eMail Files ---
    void EnterMailPage();
    void MailRecipientListCGCheckBoxClick(int index);
    void FileTypeCBCheckBoxClick(int index);
    void CheckFileListBoxClickCheck();
    void CleareEmailMemoTextClick();
    void SendMailGBClick();
    void SMTPStatus(const QString& line);

    // --- Web file store ---
    void DropBoxConnectGBClick();
    void DownloadAllGBClick();
    // The client's transfer event; runs on the web page's worker.
    void DropboxDownloadProgress(qint64 received, qint64 total, bool& cancel);

    // --- The program's own update ---
    void CheckVersionClick();
    void DebugLoggingClick();
    void AboutItemClick(); // Help's "About"
    void WebUpdate1ThreadUpdateDone(const TUpdateResult& result);

    // Runs a handler body under the error hook.
    template <class F> void Guard(F&& body) { Guarded(FHook, std::forward<F>(body)); }
    // A signal runs a handler under the error hook, with the signal's arguments.
    template <class S, class Signal, class... A>
    void OnSignal(S* sender, Signal signal, void (TMainFrm::*handler)(A...)) {
        connect(sender, signal, this,
                [this, handler](A... a) { Guard([&] { (this->*handler)(a...); }); });
    }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void CreatePages();
    void CreateStickTools();
    // Cancels the running long work; true when some was running (the window then closes
    // once it has ended).
    bool CancelJobsForClose();
    void JobEnded();

    TMainFrmServices FServices;
    TStickPanel* FStickPanel = nullptr;       // owned by the Tools page
    TBoardPages* FBoards = nullptr;           // owned by the board pager
    TDevToolsPage* FDevTools = nullptr;       // owned by the tool bar
    TMailPage* FMailPage = nullptr;           // owned by the Tools page
    TUpdatePanel* FUpdatePanel = nullptr;     // owned by the status bar
    TWebPage* FWebPage = nullptr;             // owned by the Web Update tab
    TStickGrids* FStickGrids = nullptr;       // owned by the window
    THistoryWindow* FHistoryWindow = nullptr; // made when first asked for
    TErrorHook FHook;
    bool FClosed = false;
    bool FCloseWhenIdle = false;
};
