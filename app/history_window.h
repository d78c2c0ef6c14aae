#pragma once

#include "usb/write_history.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QTableWidget;
class QToolButton;
class TUserDialogs;

// The "History" window: every write and wipe onto a stick, newest first, filtered by
// family and by stick, exported to CSV. The history file is the one owner of what it
// shows; every Reload reads it again.
class THistoryWindow : public QDialog {
    Q_OBJECT
public:
    THistoryWindow(TUserDialogs& dialogs, QString historyPath, QString errorLogPath,
                   QWidget* parent = nullptr);

    QComboBox* HistoryFamilyCB;
    QComboBox* HistoryStickCB;
    QTableWidget* HistorySG;
    QToolButton* HistoryExportGB;
    QToolButton* HistoryReloadGB;
    QLabel* HistoryStatusLBL;

    // Reads the history again and shows it under the chosen filters.
    void Reload();
    // Asks where to save and writes the rows shown as CSV; false when nothing was written.
    bool ExportCsv();
    // The records shown, newest first.
    const QList<TWriteRecord>& Shown() const { return FShown; }

private:
    TWriteHistoryFilter Filter() const;
    void ShowRecords();
    void FillSticks();

    TUserDialogs& FDialogs;
    TWriteHistory FHistory;
    QString FErrorLogPath;
    TWriteHistoryContents FContents;
    QList<TWriteRecord> FShown;
};

// The text of the window's columns, for one record (local time, as the user reads it).
QStringList HistoryRowCells(const TWriteRecord& r);
