#pragma once

#include "update/version_check.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class tInfo;
class TUpdateOperations;

// The about box, shown as a splash at start-up. Its timer drives the daily version check
// (TVersionCheck); the box closes itself a few ticks after telling the result, or, when
// an update was started, when the update's end closes it.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    TAboutBox(tInfo& info, TUpdateOperations& update, QWidget* parent = nullptr);

    QWidget* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* VersionLBL;
    QLabel* DateLBL;
    QLabel* UpdateLBL;
    QLabel* Image1;
    QTimer* Timer;
    QPushButton* CloseBtn; // only when opened from Help; the splash closes itself

    // The check's state, countdown, clock and regional format.
    TVersionCheck Check;

    void FormCreate();
    void TimerTimer();
    // Help's "About": the box again, without a version check ("Check for Updates" is the
    // user's way to ask for one). A check the splash began goes on and may close it.
    void ShowAbout();

    // Runs a tick under the window's error hook; set by the program entry.
    std::function<void(const std::function<void()>&)> Guard;
};
