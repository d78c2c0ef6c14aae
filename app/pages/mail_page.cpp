/*
 * The mail tab lists the files of one folder, filtered by the ticked file types, lets the user
 * tick the ones to attach, and sends the mail on a worker through TJobRunner. FFolder is the
 * folder shown, FMask comes from the file type ticks, and FEntries runs parallel to the rows of
 * CheckFileListBox with their ticks. ShowFolder moves the drive box and tree, then relists.
 * SendMail builds the mail on the UI side and hands it to the job, whose end runs SendEnded.
 * Cancel sets FClosing so a failure after the window goes is not reported. BuildPage must run
 * before any other member, since each one uses its controls.
 */
#include "app/pages/mail_page.h"

#include "app/controls.h"
#include "app/pages/browse_flow.h"
#include "app/plain_failure.h"
#include "core/error_log.h"
#include "core/job_runner.h"
#include "mail/smtp_send.h"
#include "platform/errors.h"
#include "platform/system_services.h"
#include "platform/user_dialogs.h"
#include "platform/version_info.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QStorageInfo>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// A root compared as a folder prefix: "/media/stick" holds "/media/stick/V8800DAT" but
// not "/media/stick2".
QString WithSlash(const QString& path) {
    // The slash is added only when missing, so the root "/" stays "/" and still holds "/media".
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

bool Holds(const QString& root, const QString& folder) {
    // Equality is checked first, and both sides gain a slash, so a root given with or without a
    // trailing slash matches the same folders.
    return folder == root || WithSlash(folder).startsWith(WithSlash(root));
}

} // namespace

TMailPage::TMailPage(TMailPageServices services, QWidget* toolsPage)
    : QObject(toolsPage), FServices(std::move(services)) {
    SendMailGB = new QToolButton(toolsPage);
    SendMailGB->setObjectName(QStringLiteral("SendMailGB"));
    SendMailGB->setText(QStringLiteral("Send Mail"));
    SendMailGB->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SendMailGB->setMinimumSize(96, 60);
    SendMailGB->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    FJobs = new TJobRunner(this);
    // An exception escaping the job still brings the send button back to its state before it is
    // rethrown under the window's hook.
    FJobs->OnUnexpected = [this](std::exception_ptr e) {
        UpdateSendButton();
        RunGuarded([e] { std::rethrow_exception(e); });
    };
}

// A send still under way ends with the page, before the page's state goes.
TMailPage::~TMailPage() {
    // Cancel comes first, so FClosing is set and the job is asked to stop before the runner itself
    // is stopped.
    Cancel();
    FJobs->Stop();
}

bool TMailPage::Sending() const {
    return FJobs->Busy();
}

void TMailPage::BuildPage(QWidget* page) {
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(4, 2, 4, 2);
    AttachedFileLBL = new TDataLabel(QStringLiteral("Attached File"), QString(), page);
    AttachedFileLBL->setObjectName(QStringLiteral("AttachedFileLBL"));
    MailRecipientListCG = new TCheckGroup(QStringLiteral("Mail Recipient list"), page);
    MailRecipientListCG->setObjectName(QStringLiteral("MailRecipientListCG"));
    auto* notesLabel = new QLabel(QStringLiteral("Notes for eMail :-"), page);
    notesLabel->setObjectName(QStringLiteral("eMailNoteLBL"));
    // The status box opens under the notes for a send, so the note never looks lost.
    auto* notesPlace = new QWidget(page);
    auto* notesStack = new QGridLayout(notesPlace);
    notesStack->setContentsMargins(0, 0, 0, 0);
    eMailNoteMemo = new QPlainTextEdit(notesPlace);
    eMailNoteMemo->setObjectName(QStringLiteral("eMailNoteMemo"));
    StatusMemo = new QPlainTextEdit(notesPlace);
    StatusMemo->setObjectName(QStringLiteral("StatusMemo"));
    StatusMemo->setReadOnly(true);
    StatusMemo->hide();
    notesStack->addWidget(eMailNoteMemo, 0, 0);
    notesStack->addWidget(StatusMemo, 1, 0);
    // Two lines at least each, so the page fits a small screen with large text.
    for (QPlainTextEdit* memo : {eMailNoteMemo, StatusMemo})
        memo->setMinimumHeight(memo->fontMetrics().lineSpacing() * 2 + 2 * memo->frameWidth() + 8);
    eMailPUM = new QMenu(eMailNoteMemo);
    eMailPUM->setObjectName(QStringLiteral("eMailPUM"));
    CleareEmailMemoText = eMailPUM->addAction(QStringLiteral("Clear Text"));
    CleareEmailMemoText->setObjectName(QStringLiteral("CleareEmailMemoText"));
    eMailNoteMemo->setContextMenuPolicy(Qt::CustomContextMenu);

    DriveComboBox = new QComboBox(page);
    DriveComboBox->setObjectName(QStringLiteral("DriveComboBox"));
    DirectoryListBox = new QTreeView(page);
    DirectoryListBox->setObjectName(QStringLiteral("DirectoryListBox"));
    FFolderModel = new QFileSystemModel(this);
    // Only folders and drive roots appear in the tree; the files are listed in CheckFileListBox
    // instead.
    FFolderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    DirectoryListBox->setModel(FFolderModel);
    // Only the name column stays visible; the model's size, type and date columns are hidden.
    for (int c = 1; c < FFolderModel->columnCount(); ++c)
        DirectoryListBox->hideColumn(c);
    DirectoryListBox->setHeaderHidden(true);
    CheckFileListBox = new QListWidget(page);
    CheckFileListBox->setObjectName(QStringLiteral("CheckFileListBox"));
    FileTypeCB = new TCheckGroup(QStringLiteral("File Type Selection"), page);
    FileTypeCB->setObjectName(QStringLiteral("FileTypeCB"));

    auto* left = new QVBoxLayout;
    left->addWidget(MailRecipientListCG);
    left->addWidget(notesLabel);
    left->addWidget(notesPlace, 1);
    CancelMailGB = new QToolButton(page);
    CancelMailGB->setObjectName(QStringLiteral("CancelMailGB"));
    CancelMailGB->setText(QStringLiteral("Cancel"));
    CancelMailGB->hide();
    left->addWidget(CancelMailGB, 0, Qt::AlignRight);
    auto* middle = new QVBoxLayout;
    middle->addWidget(DriveComboBox);
    middle->addWidget(DirectoryListBox, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(FileTypeCB);
    right->addStretch(1);
    grid->addWidget(AttachedFileLBL, 0, 0, 1, 4);
    grid->addLayout(left, 1, 0);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(CheckFileListBox, 1, 2);
    grid->addLayout(right, 1, 3);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(2, 3);
    grid->setColumnStretch(3, 2);
    // Connect uses every control made above, so it has to come last.
    Connect();
}

// The links that belong to the page's own controls; the window connects the handlers
// that carry a name of their own.
void TMailPage::Connect() {
    connect(eMailNoteMemo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { eMailPUM->popup(eMailNoteMemo->mapToGlobal(p)); });
    // activated fires only on a choice by the user, not on setCurrentIndex, so MoveTreeTo's own
    // changes do not come back here.
    connect(DriveComboBox, &QComboBox::activated, this,
            [this](int index) { RunGuarded([&] { ChooseDrive(index); }); });
    connect(DirectoryListBox->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Any change of the current folder ends the pending scroll. MoveTreeTo blocks the
                // selection model while it sets the folder, so its own change does not clear the
                // flag it sets.
                FScrollPending = false;
                if (current.isValid())
                    RunGuarded([&] { ShowFolder(FFolderModel->filePath(current)); });
            });
    // The model reads folders in the background and adds their rows later: keep the shown
    // folder in view while the folders on the way to it fill in, until the user takes over.
    auto keepInView = [this](const QModelIndex& parent) {
        // Only rows added under a folder on the way to FFolder, or a layout change, call for a
        // scroll. The scroll is put off to the event loop so the new rows are laid out first, and
        // the flag is read again there because the user may have taken over meanwhile.
        if (FScrollPending &&
            (!parent.isValid() ||
             Holds(QDir::fromNativeSeparators(FFolderModel->filePath(parent)), FFolder)))
            QTimer::singleShot(0, this, [this] {
                if (FScrollPending)
                    DirectoryListBox->scrollTo(DirectoryListBox->currentIndex(),
                                               QAbstractItemView::PositionAtCenter);
            });
    };
    connect(FFolderModel, &QFileSystemModel::rowsInserted, this, keepInView);
    connect(FFolderModel, &QFileSystemModel::layoutChanged, this,
            [keepInView] { keepInView(QModelIndex()); });
    // Expanding, collapsing or dragging the scroll bar counts as the user taking over.
    connect(DirectoryListBox, &QTreeView::expanded, this, [this] { FScrollPending = false; });
    connect(DirectoryListBox, &QTreeView::collapsed, this, [this] { FScrollPending = false; });
    connect(DirectoryListBox->verticalScrollBar(), &QScrollBar::sliderPressed, this,
            [this] { FScrollPending = false; });
    // The filter sits on the viewport because mouse presses land there, not on the edit itself.
    StatusMemo->viewport()->installEventFilter(this);
    connect(CancelMailGB, &QToolButton::clicked, this, &TMailPage::CancelSend);
}

// Without a Guard the body runs bare, and its exceptions reach the caller.
void TMailPage::RunGuarded(const std::function<void()>& body) {
    if (Guard)
        Guard(body);
    else
        body();
}

void TMailPage::FillFileTypes() {
    FileTypeCB->SetItems(CapturedFileTypeCaptions());
}

TRecipientTicks TMailPage::Recipients() const {
    TRecipientTicks ticks{};
    // Ticks are read by index, so they line up with Deploy->MailRecipients only in the order Enter
    // gave the labels.
    for (int i = 0; i < int(ticks.size()); ++i)
        ticks[i] = MailRecipientListCG->Checked(i);
    return ticks;
}

TFileTypeTicks TMailPage::FileTypes() const {
    TFileTypeTicks ticks{};
    for (int i = 0; i < kCapturedFileTypeCount; ++i)
        ticks[i] = FileTypeCB->Checked(i);
    return ticks;
}

void TMailPage::Enter(const TMailFolderChoice& where, const QStringList& removableDrives) {
    FillDrives(removableDrives);
    ShowFolder(ChooseMailFolder(where, *FServices.Deploy));
    {
        // The blocker keeps the group quiet while its items are replaced; UpdateSendButton below
        // accounts for the new ticks instead.
        const QSignalBlocker block(MailRecipientListCG);
        QStringList labels;
        for (const TMailRecipient& r : FServices.Deploy->MailRecipients)
            labels << r.ListLabel;
        MailRecipientListCG->SetItems(labels);
    }
    SendMailGB->show();
    UpdateSendButton();
}

void TMailPage::Leave() {
    SendMailGB->hide();
}

void TMailPage::RecipientsChanged() {
    UpdateSendButton();
}

// Sending needs a recipient, and one send at a time.
void TMailPage::UpdateSendButton() {
    const TRecipientTicks ticks = Recipients();
    const bool any = std::find(ticks.begin(), ticks.end(), true) != ticks.end();
    SendMailGB->setEnabled(any && !Sending());
}

void TMailPage::FileTypesChanged() {
    // The mask is rebuilt first, because ListFiles filters with it; files still listed afterwards
    // keep their ticks.
    FMask = CapturedFileMask(FileTypes(), *FServices.Deploy);
    ListFiles();
}

void TMailPage::FileTicksChanged() {
    // FEntries and the list rows share indexes because ListFiles fills both in one loop; the bound
    // on both stops at the shorter of the two.
    for (int i = 0; i < CheckFileListBox->count() && i < FEntries.size(); ++i)
        FEntries[i].Ticked = CheckFileListBox->item(i)->checkState() == Qt::Checked;
    AttachedFileLBL->SetData(AttachedFileText(FEntries));
}

void TMailPage::ClearNotes() {
    eMailNoteMemo->clear();
}

void TMailPage::FillDrives(const QStringList& removableDrives) {
    // Blocked, so clearing and refilling the box emits no signals.
    const QSignalBlocker block(DriveComboBox);
    DriveComboBox->clear();
    for (const QString& root : MailDriveRoots(removableDrives)) {
        // The text is shown with native separators, while the data keeps forward slashes, which
        // Holds and MoveTreeTo compare against.
        const QString path = QDir::fromNativeSeparators(root);
        DriveComboBox->addItem(QDir::toNativeSeparators(path), path);
    }
}

void TMailPage::StickRemoved(const QStringList& removableDrives) {
    FillDrives(removableDrives);
    // The folder shown may have been on the stick just removed, so the page returns to the system
    // drive's root.
    ShowFolder(QDir::fromNativeSeparators(SystemDriveRoot()));
}

void TMailPage::ChooseDrive(int index) {
    if (index >= 0)
        ShowFolder(DriveComboBox->itemData(index).toString());
}

void TMailPage::ShowFolder(const QString& folder) {
    FFolder = QDir::fromNativeSeparators(folder);
    MoveTreeTo(FFolder);
    ListFiles();
}

void TMailPage::BrowseAttachment(QString& listPath, QString& chosenFile) {
    TPcSelection sel;
    sel.ListPathFileName = listPath;
    sel.AttachedFileLBL = AttachedFileLBL->Data();
    const bool chosen = ::BrowseAttachment(TBrowseEnv::From(*FServices.System, *FServices.Deploy),
                                           *FServices.Dialogs, sel);
    // Both outputs are written back even when nothing was chosen, so the caller always holds what
    // the browse left in the selection.
    listPath = sel.ListPathFileName;
    chosenFile = sel.ChosenFile;
    if (!chosen)
        return;
    // AttachFile sets the label through FileTicksChanged; on success that text is then replaced by
    // the one the browse made.
    if (AttachFile(sel.ChosenFile))
        AttachedFileLBL->SetData(sel.AttachedFileLBL);
    else
        FServices.Dialogs->Message(
            QStringLiteral("The file \"%1\" cannot be attached: it is not listed in its folder.")
                .arg(QDir::toNativeSeparators(sel.ChosenFile)),
            TMsgIcon::Error, TMsgButtons::Ok);
}

bool TMailPage::AttachFile(const QString& path) {
    const QFileInfo file(path);
    // Showing the file's folder relists it, so ticks on files of another folder are dropped, since
    // their paths are no longer listed.
    ShowFolder(file.absolutePath());
    const auto find = [&] {
        for (int i = 0; i < FEntries.size(); ++i)
            if (QFileInfo(FEntries[i].Path).absoluteFilePath() == file.absoluteFilePath())
                return i;
        return -1;
    };
    int at = find();
    // When the file's type is outside the mask, "All Files" is ticked and the list rebuilt once; a
    // file still missing after that cannot be attached.
    if (at < 0 && !FileTypeCB->Checked(ftAllFiles)) {
        FileTypeCB->SetChecked(ftAllFiles, true);
        FileTypesChanged();
        at = find();
    }
    if (at < 0 || at >= CheckFileListBox->count())
        return false;
    {
        // The blocker keeps this tick from reporting itself as a user's change; FileTicksChanged
        // is called once, directly below.
        const QSignalBlocker block(CheckFileListBox);
        CheckFileListBox->item(at)->setCheckState(Qt::Checked);
    }
    FileTicksChanged();
    return true;
}

// The drive box names the drive that holds the folder, the tree starts at that drive and
// marks the folder.
void TMailPage::MoveTreeTo(const QString& folder) {
    // The longest root that holds the folder wins: for "/media/stick/V8800DAT", "/media/stick"
    // beats "/".
    int best = -1;
    for (int i = 0; i < DriveComboBox->count(); ++i) {
        const QString root = DriveComboBox->itemData(i).toString();
        if (Holds(root, folder) &&
            (best < 0 || root.size() > DriveComboBox->itemData(best).toString().size()))
            best = i;
    }
    if (best < 0) { // a volume the drive list did not offer, such as a network share
        // QStorageInfo gives an empty root for a path it cannot resolve; the folder itself then
        // serves as the root.
        QString root = QDir::fromNativeSeparators(QStorageInfo(folder).rootPath());
        if (root.isEmpty())
            root = folder;
        const QSignalBlocker block(DriveComboBox);
        DriveComboBox->addItem(QDir::toNativeSeparators(root), root);
        best = DriveComboBox->count() - 1;
    }
    {
        const QSignalBlocker block(DriveComboBox);
        DriveComboBox->setCurrentIndex(best);
    }
    const QString root = DriveComboBox->itemData(best).toString();
    FFolderModel->setRootPath(root);
    DirectoryListBox->setRootIndex(FFolderModel->index(root));
    const QModelIndex at = FFolderModel->index(folder);
    // With the selection model blocked, currentChanged does not fire, so ShowFolder is not entered
    // again and FScrollPending is not cleared.
    const QSignalBlocker block(DirectoryListBox->selectionModel());
    DirectoryListBox->setCurrentIndex(at);
    for (QModelIndex p = at.parent(); p.isValid(); p = p.parent())
        DirectoryListBox->expand(p);
    DirectoryListBox->scrollTo(at, QAbstractItemView::PositionAtCenter);
    // The flag is set last; the model's later rows scroll the tree back to this folder until the
    // user takes over.
    FScrollPending = true;
}

// Refills the file list from the folder and the mask; files listed before keep their tick.
void TMailPage::ListFiles() {
    // Ticks are remembered by full path, so only a file listed again after the refill gets its
    // tick back.
    QSet<QString> ticked;
    for (const TMailFileEntry& e : FEntries)
        if (e.Ticked)
            ticked.insert(e.Path);
    FEntries.clear();
    // The list is blocked while rows are made, so setting their check states does not count as
    // ticking by the user.
    const QSignalBlocker block(CheckFileListBox);
    CheckFileListBox->clear();
    const QDir dir(FFolder);
    for (const QString& name : MatchingFiles(FFolder, FMask)) {
        const TMailFileEntry entry{dir.filePath(name), ticked.contains(dir.filePath(name))};
        FEntries << entry;
        auto* item = new QListWidgetItem(name, CheckFileListBox);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.Ticked ? Qt::Checked : Qt::Unchecked);
    }
    AttachedFileLBL->SetData(AttachedFileText(FEntries));
}

void TMailPage::AppendStatus(const QString& line) {
    StatusMemo->appendPlainText(line);
}

void TMailPage::ShowNotes() {
    StatusMemo->hide();
    eMailNoteMemo->show();
    eMailNoteMemo->raise();
}

void TMailPage::SendMail() {
    if (Sending()) // a click that was queued before the button went off
        return;
    SendMailGB->setEnabled(false);
    StatusMemo->clear();
    StatusMemo->show();
    StatusMemo->raise();

    const TDeployment& deploy = *FServices.Deploy;
    // The request and the mail are made here on the UI side; the job holds its own copy of the
    // mail and the server, captured by value.
    const TCapturedMailRequest request{Recipients(), FEntries, eMailNoteMemo->toPlainText(),
                                       FServices.System->ComputerName(),
                                       TVersionInfo::Program().FileVersion};
    const TCapturedMail mail = BuildCapturedMail(request, deploy);
    FJobs->Start<TOutcome>(
        [this, mail, server = TSmtpServer::Of(deploy)] {
            TMailSender sender(server);
            // Status lines go through the runner's ReportStatus rather than to StatusMemo from the
            // worker.
            sender.OnStatus = [this](const QString& line) { FJobs->ReportStatus(line); };
            // The sender looks at its own cancel request, here on the worker.
            sender.OnProgress = [this, &sender] {
                if (FJobs->Cancelled())
                    sender.Cancel();
            };
            return sender.Send(mail);
        },
        [this, names = RecipientNames(mail)](TOutcome outcome) {
            RunGuarded([&] { SendEnded(outcome, names); });
        });
    CancelMailGB->show();
    CancelMailGB->setEnabled(true);
}

void TMailPage::SendEnded(const TOutcome& outcome, const QString& recipients) {
    CancelMailGB->hide();
    UpdateSendButton();
    // Only a failure is silenced on closing; a successful send still restores the notes and tells
    // the user.
    if (!outcome && FClosing) // the window went away meanwhile: nobody to tell
        return;
    if (!outcome) {
        // The status lines stay up beside the box, so the user sees how far it got.
        if (!FServices.ErrorLogPath.isEmpty())
            LogError(
                EInOutError(outcome.LogDetail.isEmpty() ? outcome.UserText : outcome.LogDetail),
                FServices.ErrorLogPath);
        const QString text = PlainFailureText(QStringLiteral("The mail was not sent"), outcome);
        AppendStatus(text);
        FServices.Dialogs->Message(text, TMsgIcon::Error);
        return;
    }
    ShowNotes();
    FServices.Dialogs->Message(QStringLiteral("Mail sent to ") + recipients, TMsgIcon::Information);
}

void TMailPage::CancelSend() {
    if (Sending()) {
        // The button is turned off so a second click does nothing; SendEnded hides it when the job
        // ends.
        CancelMailGB->setEnabled(false);
        FJobs->Cancel();
    }
}

void TMailPage::Cancel() {
    FClosing = true;
    FJobs->Cancel();
}

// A click into the place of the notes brings them back once a failed send was read.
bool TMailPage::eventFilter(QObject* watched, QEvent* event) {
    // While a send runs, presses reach the status box as usual; otherwise the press is used up by
    // bringing back the notes.
    if (StatusMemo && watched == StatusMemo->viewport() &&
        event->type() == QEvent::MouseButtonPress && !Sending()) {
        ShowNotes();
        eMailNoteMemo->setFocus();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
