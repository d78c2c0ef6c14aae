#pragma once

#include "core/deploy_constants.h"
#include "mail/captured_mail.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QComboBox;
class QFileSystemModel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class QTreeView;
class QWidget;
class TSystemServices;
class TCheckGroup;
class TDataLabel;
class TJobRunner;
struct TOutcome;
class TUserDialogs;

// What the e-mail page is handed by the window.
struct TMailPageServices {
    TUserDialogs* Dialogs = nullptr;
    TSystemServices* System = nullptr;
    const TDeployment* Deploy = nullptr;
    QString ErrorLogPath;
};

// The "eMail Files" page: recipients, notes, a drive box over a folder tree and a file
// list with a check box per file, the file types that filter it, and "Send Mail" on the
// Tools tab. It owns the page's state (folder, mask, listed files and their ticks); the
// mail itself is built and sent by the mail core.
class TMailPage : public QObject {
    Q_OBJECT
public:
    // Makes "Send Mail" on the Tools tab; BuildPage then fills the pager's e-mail page.
    TMailPage(TMailPageServices services, QWidget* toolsPage);
    ~TMailPage() override;
    void BuildPage(QWidget* page);

    // Controls, each with its name as objectName.
    QToolButton* SendMailGB;
    QToolButton* CancelMailGB = nullptr; // beside the status lines while a send runs
    TDataLabel* AttachedFileLBL = nullptr;
    TCheckGroup* MailRecipientListCG = nullptr;
    QPlainTextEdit* eMailNoteMemo = nullptr;
    QMenu* eMailPUM = nullptr;
    QAction* CleareEmailMemoText = nullptr;
    QPlainTextEdit* StatusMemo = nullptr;
    QComboBox* DriveComboBox = nullptr;
    QTreeView* DirectoryListBox = nullptr;
    QListWidget* CheckFileListBox = nullptr;
    TCheckGroup* FileTypeCB = nullptr;

    // Start-up: the file types, none ticked.
    void FillFileTypes();
    // Entering the page: the folder is chosen again, the recipients are offered unticked,
    // and "Send Mail" is shown but disabled until one is ticked.
    void Enter(const TMailFolderChoice& where, const QStringList& removableDrives);
    // Leaving for a board page: "Send Mail" belongs to this page only.
    void Leave();

    void RecipientsChanged();
    void FileTypesChanged();
    void FileTicksChanged();
    void ClearNotes();
    // A stick went away: back to the system drive, so a pulled stick never stays chosen.
    void StickRemoved(const QStringList& removableDrives);
    // The user picked a drive or a folder.
    void ChooseDrive(int index);
    void ShowFolder(const QString& folder);
    // "Browse Files...." on this page: the chosen file's folder becomes `listPath` and the
    // file `chosenFile` (the window keeps both), the list moves to that folder and ticks the
    // file, with "All Files" ticked when its type is not among the ticked ones, so what the
    // label then names is also what "Send Mail" attaches. A file the list cannot show is
    // refused with a message. A cancelled dialog clears `chosenFile` and leaves the list.
    void BrowseAttachment(QString& listPath, QString& chosenFile);

    // Builds the mail of the page as it stands and sends it on the page's worker; the
    // status lines come in as it goes (Jobs().StatusLine). A failure shows an error box and
    // leaves the status lines up.
    void SendMail();
    void AppendStatus(const QString& line);
    // "Cancel" beside the status lines: the send ends as cancelled.
    void CancelSend();
    // Ends a running send without a message: the window closes.
    void Cancel();
    bool Sending() const;
    TJobRunner& Jobs() const { return *FJobs; }

    QString Folder() const { return FFolder; }
    QString Mask() const { return FMask; }
    const QList<TMailFileEntry>& Entries() const { return FEntries; }
    TRecipientTicks Recipients() const;
    TFileTypeTicks FileTypes() const;

    // Run a handler body under the window's error hook.
    std::function<void(const std::function<void()>&)> Guard;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves the list to the file's folder and ticks it; false when it cannot be listed.
    bool AttachFile(const QString& path);
    void Connect();
    void FillDrives(const QStringList& removableDrives);
    void MoveTreeTo(const QString& folder);
    void ListFiles();
    void ShowNotes();
    void UpdateSendButton();
    void SendEnded(const TOutcome& outcome, const QString& recipients);
    void RunGuarded(const std::function<void()>& body);

    TMailPageServices FServices;
    QFileSystemModel* FFolderModel = nullptr;
    QString FFolder;
    QString FMask = QStringLiteral("*.txt"); // until a file type is first ticked or unticked
    QList<TMailFileEntry> FEntries;
    TJobRunner* FJobs; // the send; a child of the page
    bool FClosing = false;
    bool FScrollPending = false; // the tree still brings the shown folder into view
};
