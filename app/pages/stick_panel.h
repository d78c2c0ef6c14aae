#pragma once

#include "app/pages/stick_actions.h"
#include "app/pages/write_plan.h"
#include "usb/stick_writer.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class QMenu;
class QProgressBar;
class QTimer;
class QToolButton;
class QWidget;
class TDeviceMonitor;
class TDriveProvider;
class TJobRunner;
class TRadioGroup;
class TUsbClass;
class TUsbStickList;
class TUserDialogs;
class tDFUFile;

// What the stick panel is handed by the window.
struct TStickPanelServices {
    TUserDialogs* Dialogs = nullptr;
    QString ErrorLogPath;
    TDriveProvider* Drives = nullptr; // the platform's own when not set
    TDeviceMonitor* Monitor = nullptr;
    TRandom16* Random = nullptr; // the system's when not set
    tDFUFile* Converter = nullptr;
    QString HistoryPath; // where every write and wipe is recorded; empty: nowhere
    // The debug log: what the detection finds out along the way goes there, not into boxes.
    std::function<void(const QString&)> DebugLog;
};

// The stick side of the Tools page: the "USB Stick" list, "Write To USB Stick", the wipe
// button with the "Serial #" box beside it, the pop-up "Enable Write to USB" and the
// one-second delayed file system read. The stick state has one owner, the stick list;
// the panel only shows it.
class TStickPanel : public QObject {
    Q_OBJECT
public:
    TStickPanel(TStickPanelServices services, QWidget* toolsPage);
    ~TStickPanel() override;

    // Controls, each with its name as objectName; the window places them on the Tools page.
    QToolButton* WriteWipeFileGB;
    QWidget* SerialNumberPanel; // "Serial #" and its box
    QLineEdit* SerialNumberEDT;
    QToolButton* USBWriteGB;
    TRadioGroup* USBStickRG;
    QMenu* EnableWriteUSBpum;
    QAction* EnableWritetoUSB1;
    QTimer* USBDelayTimer;
    QWidget* WipeSerialPlace; // the wipe button and the serial box share a place
    // How far a running write is, and its Cancel; the window places them (the status bar).
    // Shown for a write of a few megabytes or one that takes a while, hidden after.
    QProgressBar* WriteProgressPB;
    QToolButton* CancelWriteGB;

    // Start-up: no stick chosen, the list filled once, writing off until a stick is chosen.
    void Start();
    // A board page entered: the serial number for the V8800, the wipe button for the others.
    void ShowFamilyButtons(tSystem s);
    void Stop();

    void StickArrived();
    void StickRemoved();
    void ChooseStick(int index);
    void Tick();
    void EnableWrite();
    // "Write To USB Stick" as the view of the page shown has it: its refusal shown, or its
    // request written to the chosen stick on the panel's worker. WriteEnded follows either
    // way, at once for a refusal.
    void WriteApplication(const TWriteView& view);
    // A wipe file under the target of the request's family and PCB version, the same way.
    void WriteWipeFile(TStickWriteRequest request);
    // A write or wipe is running on the worker.
    bool Writing() const;
    // Asks the running write to stop; the stick keeps what it had.
    void CancelWrite();
    // The window closes: the running write is cancelled, and its end is not shown.
    void CancelForClose();
    TJobRunner& Jobs() const { return *FJobs; }

    TUsbClass* Usb() const { return FUsb.get(); }
    TUsbStickList* Sticks() const { return FSticks.get(); }
    TStickWriter* Writer() const { return FWriter.get(); }
    QString ChosenRoot() const;
    // The chosen stick with its label, and whether writing is on.
    TStickChoice Choice() const;

    // Run a handler body under the window's error hook.
    std::function<void(const std::function<void()>&)> Guard;

signals:
    // The chosen stick or the list changed.
    void Changed();
    // A write or wipe began or ended on the worker.
    void WritingChanged(bool writing);
    // A write or wipe has ended and its end was shown; `written`: a file is on the stick.
    void WriteEnded(bool written);

private:
    void BuildControls(QWidget* toolsPage);
    void Connect();
    void ShowSticks();
    bool RefusedWhileWriting();
    void Run(TStickJobStart start);
    void Ended(const TStickJob& job, TStickWriteReport report);
    void ShowProgress(qint64 done, qint64 total);
    void SetWriting(bool on);

    TStickPanelServices FServices;
    std::unique_ptr<TDriveProvider> FOwnDrives;
    std::unique_ptr<TDeviceMonitor> FOwnMonitor;
    std::unique_ptr<TRandom16> FOwnRandom;
    std::unique_ptr<TUsbClass> FUsb;
    std::unique_ptr<TUsbStickList> FSticks;
    std::unique_ptr<TStickWriter> FWriter;
    TJobRunner* FJobs;
    QTimer* FSlowWrite;  // a write still running after it shows its progress, however small
    bool FQuiet = false; // the window closes: a write's end is not shown
};
