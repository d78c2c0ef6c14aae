#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The "Web File List" window: the published folder tree, Close, Download All..., Cancel,
// a status line and a progress bar. It only shows; the web page drives it.
class TOKRightDlg : public QDialog {
    Q_OBJECT
public:
    explicit TOKRightDlg(QWidget* parent = nullptr);

    QTreeWidget* FilesTV;
    QToolButton* CloseGB;
    QToolButton* DownloadAllGB;
    QToolButton* CancelGB;
    QLabel* StatusLBL;
    QProgressBar* ProgressBar;

    // The tree's images: kFileImage and kFolderImage of the web index.
    static constexpr int ImageRole = Qt::UserRole + 1;
    // Which published entry a node shows (-1: the root).
    static constexpr int EntryRole = Qt::UserRole;
    void SetImage(QTreeWidgetItem* item, int image) const;
    static int ImageOf(const QTreeWidgetItem* item);

    // "Close": back to the main window's Tools tab, then close.
    void OKBtnClick();
    void DownloadAllGBClick();

signals:
    void ToolsPageRequested();
    void DownloadAllRequested();
    void CancelRequested();
};
