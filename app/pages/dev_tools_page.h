#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QProgressBar;
class QTabWidget;
class QToolButton;
class QWidget;
class TJobRunner;
class TUserDialogs;

// The "Dev Tools" tab of the tool bar: conversions between firmware containers and Intel
// HEX files on the PC, of the file last chosen with "Browse Files....". A conversion runs
// on the page's worker with a converter of its own; both buttons are off meanwhile.
class TDevToolsPage : public QObject {
    Q_OBJECT
public:
    TDevToolsPage(TUserDialogs& dialogs, std::function<QString()> chosenFile, QWidget* parent);
    ~TDevToolsPage() override;

    QWidget* DevToolsPage;
    QToolButton* Write2HexGB;
    QToolButton* Write2DfuGB;
    QProgressBar* ConvertProgress; // turns while a conversion runs

    // Start-up: the tab and its buttons only on the first and third developer computers.
    void Start(bool primaryDeveloper, QTabWidget* toolBar);
    void ConvertToHex();
    void ConvertToContainer();
    TJobRunner& Jobs() const { return *FJobs; }

    // Runs a handler body under the window's error hook.
    std::function<void(const std::function<void()>&)> Guard;

private:
    using TConvert = std::function<QString(const QString& in, const QString& out)>;
    void ConvertChosenFile(const QString& extension, const QString& written, TConvert convert);
    void SetConverting(bool on);

    TUserDialogs& FDialogs;
    std::function<QString()> FChosenFile;
    TJobRunner* FJobs;
};
