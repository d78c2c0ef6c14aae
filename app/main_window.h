#pragma once

#include "app/controls.h"
#include "app/error_hook.h"
#include "catalogue/catalogue.h"
#include "core/deploy_constants.h"
#include "update/web_update.h"
#include "usb/stick_files.h"

#include <memory>

#include <QMainWindow>
#include <QStringList>
#include <QTimer>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolButton;
class SystemServices;
class UserDialogs;
class tInfo;
class DriveProvider;
class DeviceMonitor;
class TUsbClass;
class TUsbStickList;
class tDFUFile;
class TDropbox;
class TOKRightDlg;
class TStickPanel;
class TMailPage;
class TUpdatePanel;
class TAboutBox;
struct tUpdateResult;
class TWebPage;
class TBoardPages;
class TDevToolsPage;

// What the main window is handed by the program entry (tests hand their own).
struct TMainFrmServices {
    Deployment Deploy;
    SystemServices* System = nullptr;
    tInfo* Info = nullptr;
    UserDialogs* Dialogs = nullptr;
    QString ErrorLogPath = DefaultErrorLogPath();
    // The removable drives and the USB notifications; the platform's own when not set.
    DriveProvider* Drives = nullptr;
    DeviceMonitor* Monitor = nullptr;
    TRandom16* Random = nullptr; // the wipe and image tail bytes; the system's when not set
};

class TMainFrm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFrm(TMainFrmServices services, QWidget* parent = nullptr);
    ~TMainFrm() override;

    // --- Controls, each with its name as objectName ---
    QTabWidget* AdvToolBarPager1;
    QLabel* AdvToolBarPager1Caption; // the pager's caption area
    QWidget* ToolsPage;
    QWidget* WebPage;

    QTabWidget* AdvPager; // the board pages and the e-mail page
    QWidget* eMailPage;

    QStatusBar* StatusBar;
    QLabel* StatusPanels[4]; // panel 4 is the update panel's

    // --- Non-visual parts and state ---
    TWebUpdate WebUpdate1; // the update component; the update panel drives it
    QString DocsPathFileName;

    // --- Operations ---
    QString GetMyDocuments() const;
    // Documents folder + product folder, with '/' separators and a trailing '/'.
    QString ProductFolderPath() const;
    void FormCreate();
    void FormClose();
    void AdvPagerChange(int index);
    void SetToolBarCaption(const QString& caption);
    QString ToolBarCaption() const;

    const TMainFrmServices& Services() const { return FServices; }
    ErrorHook& Hook() { return FHook; }
    bool IsPrimaryDeveloper() const;
    bool IsDeveloper() const;

    // --- Board pages (the handlers forward to the page objects) ---
    TBoardPages& Boards() const { return *FBoards; }
    void PCBVersionRGClick(int index);
    void K310FrameFilesonPCSGClickCell(int row, int column);
    void P310FrameFilesonPCSGClickCell(int row, int column);
    void W310FrameFilesonPCSGClickCell(int row, int column);
    void HX310FrameFilesonPCSGClickCell(int row, int column);
    void V8800FrameFilesonPCSGClickCell(int row, int column);
    void BrowseFileGBClick();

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
    TStickPanel& StickPanel() const { return *FStickPanel; }
    TUsbClass* FUsb() const;
    TUsbStickList* Sticks() const;

    // --- eMail Files ---
    void EnterMailPage();
    void MailRecipientListCGCheckBoxClick(int index);
    void FileTypeCBCheckBoxClick(int index);
    void CheckFileListBoxClickCheck();
    void CleareEmailMemoTextClick();
    void SendMailGBClick();
    void SMTPStatus(const QString& line);
    TMailPage& MailPage() const { return *FMailPage; }

    // --- Dev Tools ---
    TDevToolsPage& DevTools() const { return *FDevTools; }
    void Write2HexGBClick();
    void Write2DfuGBClick();
    // The firmware container converter, created with the window.
    std::unique_ptr<tDFUFile> DFUFile;

    // --- Web file store ---
    std::unique_ptr<TDropbox> Dropbox;
    void DropBoxConnectGBClick();
    void DownloadAllGBClick();
    void DropboxDownloadProgress(qint64 received, qint64 total, bool& cancel);
    // The "Web Update" tab; it drives the Web File List window.
    TWebPage& WebPanel() const { return *FWebPage; }

    // --- The program's own update ---
    void CheckVersionClick();
    void DebugLoggingClick();
    void WebUpdate1ThreadUpdateDone(const tUpdateResult& result);
    TUpdatePanel& UpdatePanel() const { return *FUpdatePanel; }
    TAboutBox* AboutBox = nullptr; // the splash, set by the program entry
    // The user chose to restart into an installed update; the program entry starts the
    // new copy once this one has let go of the single-instance lock.
    bool RestartRequested = false;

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
    void BuildToolBar();
    void BuildBoardPager();
    void BuildStatusBar();
    void ForceFolder(const QString& path);
    void FitToScreen();
    void ConnectBoardPages();
    void ConnectUsb();
    void ConnectDevTools();
    void ConnectMail();
    void ConnectUpdates();
    void CreateServices();
    void ShowWritePlan();

    TMainFrmServices FServices;
    TStickPanel* FStickPanel = nullptr;   // owned by the Tools page
    TBoardPages* FBoards = nullptr;       // owned by the board pager
    TDevToolsPage* FDevTools = nullptr;   // owned by the tool bar
    TMailPage* FMailPage = nullptr;       // owned by the Tools page
    TUpdatePanel* FUpdatePanel = nullptr; // owned by the status bar
    TWebPage* FWebPage = nullptr;         // owned by the Web Update tab
    ErrorHook FHook;
    bool FClosed = false;
};
