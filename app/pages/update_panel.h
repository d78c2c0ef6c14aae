#pragma once

#include <QObject>
#include <QString>
#include <functional>

struct TDeployment;
class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QToolButton;
class TAboutBox;
class TWebUpdate;
class TUserDialogs;
class tInfo;
struct TUpdateResult;

// What the update panel is handed by the window.
struct TUpdatePanelServices {
    TUserDialogs* Dialogs = nullptr;
    tInfo* Info = nullptr;           // "Version Check" when no splash exists
    TWebUpdate* WebUpdate = nullptr; // the window's update component
    QString UpdateLogFileName;       // where "Debug Logging" sends the update's log
};

// The update side of the status bar: panel 4 with the update state, the pop-up menu
// "Check for Updates" / "Debug Logging", the same two and "About" under the tool bar's
// Help button, and what the window does when an update run ends. The update itself is the
// component's; the panel starts it and shows its end.
class TUpdatePanel : public QObject {
    Q_OBJECT
public:
    TUpdatePanel(TUpdatePanelServices services, QStatusBar* statusBar, QLabel* statePanel);

    // Controls, each with its name as objectName.
    QLabel* StatePanel; // status bar panel 4
    QMenu* CheckUpdatesPUM;
    QAction* CheckVersion;
    QAction* DebugLogging;
    QToolButton* HelpGB; // on the tool bar, where it is found without a right click
    QMenu* HelpPUM;
    QAction* AboutItem;

    // The "Debug Logging" item's state; off at start and never stored.
    bool DebugLog = false;

    // Start-up: the item unchecked, logging left as the program's start set it.
    void Start();
    // Start-up: the component's settings, and a first start counts as checked today.
    void Configure(const TDeployment& deploy);
    // "Check for Updates": the update on the component's thread; refused while one runs.
    void CheckForUpdates();
    // "Debug Logging": flips the item and the component's log for this run.
    void ToggleDebugLogging();
    // An update run has ended (on the user-interface thread): the splash is closed, the
    // check counts as done, panel 4 tells the end, and after an install the user may
    // restart into the new version.
    void UpdateDone(const TUpdateResult& result, TAboutBox* aboutBox);

    // Called when the user chose to restart after an install; the window ends the run.
    std::function<void()> OnRestart;

private:
    TUpdatePanelServices FServices;
};
