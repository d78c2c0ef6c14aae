/*
 * Builds the web file list dialog: a header-less tree of published entries beside a column of
 * three fixed-width buttons, with a status line and a progress bar spanning both columns beneath.
 * The dialog acts on nothing itself. Button clicks become signals, and Close also shuts the
 * window. Its owner fills the tree, enables Download All and Cancel, and updates status and
 * progress. Each node's image kind is kept in a custom item role, so it can be read back later.
 */
#include "app/DownloadListV.h"

#include "web/web_index.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// A text-only button with a fixed size policy, so the layout never stretches it; the constructor
// sets its final width afterwards.
QToolButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumHeight(28);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
}
} // namespace

TOKRightDlg::TOKRightDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("OKRightDlg"));
    setWindowTitle(WebTexts::WindowCaption());
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    FilesTV = new QTreeWidget(this);
    FilesTV->setObjectName(QStringLiteral("FilesTV"));
    FilesTV->setHeaderHidden(true);
    FilesTV->setMinimumSize(300, 260);
    // Long names scroll rather than being cut short.
    FilesTV->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    FilesTV->header()->setStretchLastSection(false);
    CloseGB = MakeButton(this, "CloseGB", WebTexts::CloseCaption());
    DownloadAllGB = MakeButton(this, "DownloadAllGB", WebTexts::DownloadAllCaption());
    // Both start disabled and nothing in this file enables them; the owner has to once there is
    // something to download or cancel.
    DownloadAllGB->setEnabled(false);
    CancelGB = MakeButton(this, "CancelGB", WebTexts::CancelCaption());
    CancelGB->setEnabled(false);
    // The buttons are as wide as the longest count caption, so the fixed window keeps its
    // size whatever the count says.
    int width = 120;
    // Measures the caption for a count of 0 and of 999 and keeps the widest size hint, never less
    // than 120 px; all three buttons then get that width.
    for (int count : {0, 999}) {
        DownloadAllGB->setText(DownloadCaption(count));
        width = qMax(width, DownloadAllGB->sizeHint().width());
    }
    // The measuring loop leaves the 999 caption on the button, so the plain caption is put back
    // here.
    DownloadAllGB->setText(WebTexts::DownloadAllCaption());
    for (QToolButton* b : {CloseGB, DownloadAllGB, CancelGB})
        b->setFixedWidth(width);
    StatusLBL = new QLabel(this);
    StatusLBL->setObjectName(QStringLiteral("StatusLBL"));
    // A long file name must not widen the fixed window.
    StatusLBL->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    // Progress runs in percent from 0 to 100 and starts empty; with its text hidden, only the bar
    // shows.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);

    auto* grid = new QGridLayout(this);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(CloseGB);
    buttons->addWidget(DownloadAllGB);
    buttons->addSpacing(12);
    buttons->addWidget(CancelGB);
    buttons->addStretch(1);
    grid->addWidget(FilesTV, 0, 0);
    grid->addLayout(buttons, 0, 1);
    // The status line and the progress bar each take one row spanning both grid columns, under the
    // tree and the buttons.
    grid->addWidget(StatusLBL, 1, 0, 1, 2);
    grid->addWidget(ProgressBar, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    // A fixed border, sized for the font in use.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // Close goes through OKBtnClick, which emits ToolsPageRequested before closing; Cancel's click
    // is passed straight on as CancelRequested.
    connect(CloseGB, &QToolButton::clicked, this, &TOKRightDlg::OKBtnClick);
    connect(DownloadAllGB, &QToolButton::clicked, this, &TOKRightDlg::DownloadAllGBClick);
    connect(CancelGB, &QToolButton::clicked, this, &TOKRightDlg::CancelRequested);
}

// kFolderImage gets the style's folder icon and any other value the file icon; the raw value is
// also stored under ImageRole so ImageOf can return it.
void TOKRightDlg::SetImage(QTreeWidgetItem* item, int image) const {
    const QStyle::StandardPixmap pixmap =
        image == kFolderImage ? QStyle::SP_DirIcon : QStyle::SP_FileIcon;
    item->setIcon(0, style()->standardIcon(pixmap));
    item->setData(0, ImageRole, image);
}

int TOKRightDlg::ImageOf(const QTreeWidgetItem* item) {
    // An item never given an image through SetImage has no ImageRole data and reads as 0.
    return item->data(0, ImageRole).toInt();
}

void TOKRightDlg::OKBtnClick() {
    emit ToolsPageRequested();
    close();
}

void TOKRightDlg::DownloadAllGBClick() {
    emit DownloadAllRequested();
}
