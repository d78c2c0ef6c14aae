#pragma once

#include "usb/stick_report.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QTableWidget;

// The body rows of a board page's USB grid ("Options on USB Stick"): one row per target
// file of the family on the stick, what it is, and its date and time as the PC grid shows
// file times; "No Files Found!!" when the stick holds none. The header rows stay as the
// grid's layout made them.
void ShowStickFiles(QTableWidget* grid, const QList<TStickFileReport>& files,
                    const QLocale& locale = QLocale::system());

// Reads what is on a stick off the window's thread (the files are hashed, the V8800
// containers converted), and hands the result back on it. Only the newest request counts:
// one asked for while a read runs replaces any other waiting one, and a result that a
// newer request has made stale is dropped. Destroying the reader waits for a running read.
class TStickReader : public QObject {
    Q_OBJECT
public:
    struct TRequest {
        tSystem Family = stK310;
        QString StickRoot;
        QString ProductFolder;
        QString HistoryPath;
    };

    explicit TStickReader(QObject* parent = nullptr);
    ~TStickReader() override;

    void Read(const TRequest& request);
    bool Busy() const;

signals:
    void Done(const TStickReader::TRequest& request, const QList<TStickFileReport>& files);

private:
    struct TImpl;
    void Start(const TRequest& request);
    void Finished(const TRequest& request, const QList<TStickFileReport>& files);
    std::unique_ptr<TImpl> FImpl;
};

// The USB grids of the board pages, kept showing what is on the chosen stick: the grid
// of the page shown is filled (off the window's thread) whenever Show is called, on a
// page change, a stick change and after every write or wipe; without a stick it is
// hidden. What the grid shows is derived from the stick and the family alone.
class TStickGrids : public QObject {
    Q_OBJECT
public:
    using TGridOf = std::function<QTableWidget*(tSystem)>;
    TStickGrids(TGridOf gridOf, QString historyPath, QObject* parent = nullptr);

    // The family page shown (none: the e-mail page), the chosen stick's root (empty or "-":
    // none) and the folder that holds the PC folders.
    // Unless `again`, nothing is read when that page and stick are shown already.
    void Show(std::optional<tSystem> family, const QString& stickRoot, const QString& productFolder,
              bool again = true);
    TStickReader& Reader() { return *FReader; }
    // The stick file a body row of a family's grid shows; nothing for the header rows, a
    // grid being read or "No Files Found!!".
    std::optional<TStickFileReport> FileAt(tSystem family, int row) const;

private:
    void Shown(const TStickReader::TRequest& request, const QList<TStickFileReport>& files);
    TGridOf FGridOf;
    QString FHistoryPath;
    TStickReader* FReader;
    std::optional<TStickReader::TRequest> FCurrent;
    QList<TStickFileReport> FShownFiles; // of FCurrent, once read
};
