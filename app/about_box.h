#pragma once

#include "update/version_check.h"
#include "update/web_update.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class tInfo;
class TJobRunner;

// The update server's answers for the version check, asked on the about box's worker before
// the tick that needs them, so the check reads them without waiting for the server.
class TFetchedUpdateAnswers : public TUpdateOperations {
public:
    explicit TFetchedUpdateAnswers(TUpdateOperations& server) : Server(server) {}
    TOutcome CheckPossible() const override { return Server.CheckPossible(); }
    bool Connected() override { return IsConnected; }
    bool NewVersionAvailable() override { return IsNewer; }
    const TUpdateResult& LastCheck() const override { return Last; }
    bool DoThreadUpdate() override { return Server.DoThreadUpdate(); }

    TUpdateOperations& Server;
    bool Ready = false; // the answers are in and not used yet
    bool IsConnected = false;
    bool IsNewer = false;
    TUpdateResult Last; // how the worker's NewVersionAvailable ended
};

// The about box, shown as a splash at start-up. Its timer drives the daily version check
// (TVersionCheck); the box closes itself a few ticks after telling the result, or, when
// an update was started, when the update's end closes it. The check's questions to the
// server run on the box's worker; the ticks pause until the answers are in.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    TAboutBox(tInfo& info, TUpdateOperations& update, QWidget* parent = nullptr);
    ~TAboutBox() override;

    QWidget* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* VersionLBL;
    QLabel* DateLBL;
    QLabel* UpdateLBL;
    QLabel* Image1;
    QTimer* Timer;
    QPushButton* CloseBtn; // only when opened from Help; the splash closes itself

private:
    TFetchedUpdateAnswers FAnswers; // before Check, which asks it

public:
    // The check's state, countdown, clock and regional format.
    TVersionCheck Check;

    void FormCreate();
    void TimerTimer();
    // Help's "About": the box again, without a version check ("Check for Updates" is the
    // user's way to ask for one). A check the splash began goes on and may close it.
    void ShowAbout();

    // Runs a tick under the window's error hook; set by the program entry.
    std::function<void(const std::function<void()>&)> Guard;

    // The worker of the server's questions.
    TJobRunner& Jobs() const { return *FJobs; }

private:
    void AskServer();
    TJobRunner* FJobs;
    bool FPausedForAnswers = false;
};
