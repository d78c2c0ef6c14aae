#pragma once

#include "app/controls.h"
#include "app/error_hook.h"
#include "catalogue/catalogue.h"
#include "catalogue/pc_listing.h"
#include "core/deploy_constants.h"
#include "update/web_update.h"
#include "usb/stick_files.h"

#include <memory>
#include <optional>

#include <QMainWindow>
#include <QStringList>
#include <QTimer>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QToolButton;
class SystemServices;
class UserDialogs;
class tInfo;
class DriveProvider;
class DeviceMonitor;
class TUsbClass;
class TUsbStickList;
class TStickWriter;
struct TStickWriteRequest;
class tDFUFile;
class TDropbox;
class TOKRightDlg;
class TStickPanel;
class TMailPage;
class TUpdatePanel;
class TAboutBox;
struct tUpdateResult;
class TWebPage;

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

// The file open dialog's state that outlives one browse: the chosen file.
struct TFileOpenDialogState {
    QString FileName;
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
    QWidget* DevToolsPage;
    TRadioGroup* PCBVersionRG;
    QToolButton* BrowseFileGB;
    QToolButton* Write2HexGB;
    QToolButton* Write2DfuGB;

    QTabWidget* AdvPager;
    QWidget* V8800ListPage;
    QWidget* K310Page;
    QWidget* P310Page;
    QWidget* W310Page;
    QWidget* HX310Page;
    QWidget* eMailPage;
    TParameterFrame* V8800Frame;
    TParameterFrame* K310Frame;
    TParameterFrame* P310Frame;
    TParameterFrame* W310Frame;
    TParameterFrame* HX310Frame;
    TDataLabel* NL9000FileLBL;

    QStatusBar* StatusBar;
    QLabel* StatusPanels[4]; // panel 4 is the update panel's

    // --- Non-visual parts and state ---
    TFileOpenDialogState DirectoryBrowse;
    TWebUpdate WebUpdate1; // the update component; the update panel drives it

    tAngleBrdVer AngleBrdVer = av4;
    tMotherBrdVer MotherBrdVer = kDefaultMotherBrdVer;
    QString SourceFile;
    QString ListPathFileName;
    QString DocsPathFileName;

    // --- Operations ---
    QString GetMyDocuments() const;
    // Documents folder + product folder, with '/' separators and a trailing '/'.
    QString ProductFolderPath() const;
    QString FamilyFolderPath(tSystem s) const;
    void FormCreate();
    void FormClose();
    void AdvPagerChange(int index);
    // Board family of a pager page; -1 for the e-mail page.
    int PageSystem(int index) const;
    void SetToolBarCaption(const QString& caption);
    QString ToolBarCaption() const;

    const TMainFrmServices& Services() const { return FServices; }
    ErrorHook& Hook() { return FHook; }
    bool IsPrimaryDeveloper() const;
    bool IsDeveloper() const;

    // --- Board pages: application files on the PC and browsing ---
    void SetupPCBVersion_K310();
    void SetupPCBVersion_P310();
    // Layouts of both grids of a family and the PC listing of the current PCB version.
    void SetupFilesonPCSG(tSystem s);
    void SetupFilesonUSBSG(tSystem s);
    void ApplicationFilesonPC(tSystem s);
    // Both layouts and the listing of the current PCB version.
    void ListFamilyPage(tSystem s);
    void PCBVersionRGClick(int index);
    void FamilyFrameFilesonPCSGClickCell(tSystem s, int row, int column);
    void K310FrameFilesonPCSGClickCell(int row, int column);
    void P310FrameFilesonPCSGClickCell(int row, int column);
    void W310FrameFilesonPCSGClickCell(int row, int column);
    void HX310FrameFilesonPCSGClickCell(int row, int column);
    void V8800FrameFilesonPCSGClickCell(int row, int column);
    void BrowseFileGBClick();
    TParameterFrame* Frame(tSystem s) const;
    int PcbVersionOf(tSystem s) const;
    const std::optional<PcListing>& Listing(tSystem s) const { return FListings[s]; }
    tPcFiles& PcFiles() { return FPcFiles; }
    tPcSelection Selection() const;
    void ApplySelection(const tPcSelection& sel);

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
    TStickWriteRequest WriteRequest() const;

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

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildToolBar();
    void BuildBoardPager();
    void BuildStatusBar();
    void ForceFolder(const QString& path);
    void EnterFamilyPage(tSystem s);
    void ConnectBoardPages();
    void ConnectUsb();
    void ConnectDevTools();
    void ConnectMail();
    void ConnectUpdates();
    void CreateServices();
    void RenderLayout(QTableWidget* grid, const GridLayout& layout);
    void RenderListing(tSystem s, const PcListing& listing);
    bool eventFilter(QObject* watched, QEvent* event) override;

    TMainFrmServices FServices;
    TStickPanel* FStickPanel = nullptr;   // owned by the Tools page
    TMailPage* FMailPage = nullptr;       // owned by the Tools page
    TUpdatePanel* FUpdatePanel = nullptr; // owned by the status bar
    TWebPage* FWebPage = nullptr;         // owned by the Web Update tab
    ErrorHook FHook;
    bool FClosed = false;

    tPcFiles FPcFiles;
    std::optional<PcListing> FListings[kSystemCount];
};
