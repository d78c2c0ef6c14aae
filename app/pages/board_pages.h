#pragma once

#include "app/controls.h"
#include "app/pages/write_plan.h"
#include "catalogue/browse.h"
#include "catalogue/pc_listing.h"
#include "core/deploy_constants.h"
#include "usb/stick_writer.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>

class QLabel;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TSystemServices;
class TUserDialogs;
class tInfo;

// The file open dialog's state that outlives one browse: the chosen file.
struct TFileOpenDialogState {
    QString FileName;
};

// What the board pages are handed by the window.
struct TBoardPagesServices {
    const TDeployment* Deploy = nullptr;
    TSystemServices* System = nullptr;
    tInfo* Info = nullptr;
    TUserDialogs* Dialogs = nullptr;
    std::function<void(const QString&)> SetCaption; // the tool bar pager's caption
    std::function<QString()> DocsFolder;            // the window's documents folder
};

// The five board pages of the board pager: their frames, the "PCB Version" group, the PC
// listings, the V8800 container list and the write plans. A plan is kept per family page
// and PCB version, so a file chosen for one board is never written as another's; what the
// window shows of it comes from View() alone.
class TBoardPages : public QObject {
    Q_OBJECT
public:
    TBoardPages(TBoardPagesServices services, QTabWidget* pager, QWidget* toolsPage);

    // Controls, each with its name as objectName. The window places the group, the browse
    // button and the write plan label on its Tools page.
    TRadioGroup* PCBVersionRG;
    QToolButton* BrowseFileGB;
    QLabel* WritePlanLBL; // what "Write To USB Stick" will do
    QWidget* V8800ListPage;
    QWidget* K310Page;
    QWidget* P310Page;
    QWidget* W310Page;
    QWidget* HX310Page;
    TParameterFrame* V8800Frame;
    TParameterFrame* K310Frame;
    TParameterFrame* P310Frame;
    TParameterFrame* W310Frame;
    TParameterFrame* HX310Frame;
    TDataLabel* NL9000FileLBL;

    tAngleBrdVer AngleBrdVer = av4;
    tMotherBrdVer MotherBrdVer = kDefaultMotherBrdVer;
    QString ListPathFileName;
    TFileOpenDialogState DirectoryBrowse;

    // The family of the page shown; nothing on a page that is not a board page.
    std::optional<tSystem> CurrentFamily() const;
    std::optional<tSystem> FamilyOf(const QWidget* page) const;
    TParameterFrame* Frame(tSystem s) const;
    QWidget* Page(tSystem s) const; // the pager's tab of a family
    int PcbVersionOf(tSystem s) const;
    QString FamilyFolderPath(tSystem s) const;

    // The plan of a page and PCB version; of the page shown with its current version.
    TWritePlan Plan(tSystem s, int pcbVersion) const;
    QString SourceFile() const;
    // The page shown chooses `file` (absolute) as what it writes.
    void SetSourceFile(const QString& file);
    // The V8800 page's firmware container and serial number.
    QString Container() const { return Plan(stV8800, -1).SourceFile; }
    void ChooseContainer(const QString& file);
    void SetSerial(const QString& text);

    // Start-up: the V8800 page shown without a page entry (it lists itself in Start).
    void ShowFirstPage();
    // Start-up: the PC folder tree, the documents folder included as a fresh account may
    // lack it; existing folders and their files stay as they are.
    void MakeFolders();
    // Start-up: the K310 page on PCB version V4; the V8800 page shows its containers.
    void Start();

    // Page entry: the family's folder, its default PCB version, its listing and its own
    // plan shown.
    void EnterPage(tSystem s);
    void SetupPCBVersion_K310();
    void SetupPCBVersion_P310();
    void SetupFilesonPCSG(tSystem s);
    void SetupFilesonUSBSG(tSystem s);
    void ApplicationFilesonPC(tSystem s);
    void ListFamilyPage(tSystem s);
    void ListContainers();

    void ChooseVersion(int index);
    void ChooseRow(tSystem s, int row);
    void ChooseContainerRow(int row);
    void Browse();
    // A row of a family frame's stick grid: that entry's file on the stick.
    void ChooseStickRow(tSystem s, int row, const QString& stickRoot);
    // Everything the window shows about the plan of the page shown, with the chosen stick,
    // and the write it leads to.
    TWriteView View(const TStickChoice& stick) const;
    // Shows a view: caption, highlighted row, the line beside the write button.
    void Render(const TWriteView& view);
    // A row chosen with the keyboard is chosen as by a click.
    std::function<void(tSystem s, int row)> OnKeyboardRow;
    // A file dropped on the V8800 frame's stick grid.
    std::function<void(const QString& file)> OnContainerDropped;

    const std::optional<TPcListing>& Listing(tSystem s) const { return FListings[s]; }

signals:
    // A plan or a listing changed: the view is due again.
    void SelectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPages(QTabWidget* pager);
    void BuildContainerPage();
    void RenderLayout(QTableWidget* grid, const TGridLayout& layout);
    void RenderListing(tSystem s, const TPcListing& listing);
    void SetPlanSource(tSystem s, int pcbVersion, const QString& file);
    void ChooseContainerFile(const TPcSelection& sel);
    TListedRows RowsOf(tSystem s) const;
    void Highlight(tSystem s, int row);
    bool IsDeveloper() const;

    TBoardPagesServices FServices;
    QTabWidget* FPager;
    TPcFiles FPcFiles;
    std::optional<TPcListing> FListings[kSystemCount];
    std::map<std::pair<int, int>, TWritePlan> FPlans;
    QStringList FContainers; // full paths, in the order the V8800 list shows them
    bool FRendering = false; // a listing being drawn moves the current cell, not the user
};
