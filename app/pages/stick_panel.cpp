/*
 * Builds the stick controls of the Tools page and wires them to a stick list, a USB watcher and a
 * job runner. The constructor makes platform drive, monitor and random sources where the services
 * give none, and the panel owns those. The stick list then drives the controls through OnChanged.
 * A write goes from WriteApplication or WriteWipeFile through Run to the runner's worker, and
 * reports progress to the bar. It ends in Ended, where EndStickJob shows the outcome unless the
 * window is closing. Watcher and worker handlers run inside Guard.
 */
#include "app/pages/stick_panel.h"

#include "app/controls.h"
#include "app/pages/stick_actions.h"
#include "core/job_runner.h"
#include "platform/errors.h"
#include "platform/usb_devices.h"
#include "platform/user_dialogs.h"
#include "usb/usb_class.h"
#include "usb/usb_messages.h"
#include "usb/usb_stick_list.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TStickPanel::TStickPanel(TStickPanelServices services, QWidget* toolsPage)
    : QObject(toolsPage), FServices(std::move(services)) {
    BuildControls(toolsPage);
    // The services exist from the start, so no control can reach one that was never made.
    TDriveProvider* drives = FServices.Drives;
    // FOwnDrives is declared before FUsb, so a provider made here outlives the TUsbClass that
    // holds a reference to it.
    if (!drives) {
        FOwnDrives = CreatePlatformDriveProvider();
        drives = FOwnDrives.get();
    }
    TDeviceMonitor* monitor = FServices.Monitor;
    if (!monitor) {
        FOwnMonitor = CreatePlatformDeviceMonitor();
        monitor = FOwnMonitor.get();
    }
    TRandom16* random = FServices.Random;
    if (!random) {
        FOwnRandom = std::make_unique<TSystemRandom16>();
        random = FOwnRandom.get();
    }
    // FUsb and FSticks are declared after the own sources, so they are destroyed before the
    // objects they refer to.
    FUsb = std::make_unique<TUsbClass>(*drives, *monitor);
    FSticks = std::make_unique<TUsbStickList>(*FUsb);
    FSticks->OnChanged = [this] { ShowSticks(); };
    // "CheckStickDrive ..." and "Testing ... Type is ..." are diagnostics: as boxes they
    // popped up seconds after a stick arrived and took the technician's next click.
    FSticks->OnNotice = [this](const QString& text) {
        if (FServices.DebugLog)
            FServices.DebugLog(text);
    };
    FJobs = new TJobRunner(this);
    // An exception escaping the worker still ends the writing state. It is then rethrown inside
    // Guard so the window's error hook reports it. Without Guard it goes no further.
    FJobs->OnUnexpected = [this](std::exception_ptr e) {
        SetWriting(false);
        if (Guard)
            Guard([e] { std::rethrow_exception(e); });
    };
    // The writer needs the job runner made above. Converter is dereferenced, so the services must
    // supply it.
    FWriter = std::make_unique<TStickWriter>(
        MakeWindowStickWriter(*FSticks, *FServices.Converter, *random, FJobs));
    // With no history path, no write or wipe is recorded.
    if (!FServices.HistoryPath.isEmpty())
        FWriter->RecordTo(TWriteHistory(FServices.HistoryPath));
    Connect();
    connect(FJobs, &TJobRunner::Progress, this, &TStickPanel::ShowProgress);
}

// The write uses the writer and the stick list: it ends before they go.
TStickPanel::~TStickPanel() {
    FJobs->Stop();
}

void TStickPanel::BuildControls(QWidget* toolsPage) {
    WipeSerialPlace = new QWidget(toolsPage);
    WipeSerialPlace->setObjectName(QStringLiteral("WipeSerialPlace"));
    auto* sharedLayout = new QVBoxLayout(WipeSerialPlace);
    sharedLayout->setContentsMargins(0, 0, 0, 0);
    WriteWipeFileGB =
        MakeGlowButton(WipeSerialPlace, "WriteWipeFileGB", QStringLiteral("Create wipe file"));
    SerialNumberPanel = new QWidget(WipeSerialPlace);
    SerialNumberPanel->setObjectName(QStringLiteral("SerialNumberPanel"));
    auto* serialLayout = new QVBoxLayout(SerialNumberPanel);
    serialLayout->setContentsMargins(0, 0, 0, 0);
    auto* serialLabel = new QLabel(QStringLiteral("Serial #"), SerialNumberPanel);
    serialLabel->setObjectName(QStringLiteral("SerialNumberLBL"));
    SerialNumberEDT = new QLineEdit(QStringLiteral("0000"), SerialNumberPanel);
    SerialNumberEDT->setObjectName(QStringLiteral("SerialNumberEDT"));
    // Only digits, at most ten of them. An empty box passes the validator.
    SerialNumberEDT->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,10}")), SerialNumberEDT));
    SerialNumberEDT->setMaximumWidth(100);
    serialLayout->addStretch(1); // label and box together, centred beside the buttons
    serialLayout->addWidget(serialLabel);
    serialLayout->addWidget(SerialNumberEDT);
    serialLayout->addStretch(1);
    sharedLayout->addWidget(WriteWipeFileGB);
    sharedLayout->addWidget(SerialNumberPanel);
    // As wide as the widest of what takes turns here, so the write button never moves.
    int widest = SerialNumberPanel->sizeHint().width();
    // Each family with an app table is measured with its own caption. The neutral caption is
    // restored afterwards.
    for (tSystem s : kSystems) {
        if (!HasAppTable(s))
            continue;
        WriteWipeFileGB->setText(QStringLiteral("Create %1 wipe file").arg(SystemName(s)));
        widest = qMax(widest, WriteWipeFileGB->sizeHint().width());
    }
    WriteWipeFileGB->setText(QStringLiteral("Create wipe file"));
    WipeSerialPlace->setFixedWidth(widest);

    USBWriteGB = MakeGlowButton(toolsPage, "USBWriteGB", QStringLiteral("Write To USB Stick"));
    USBWriteGB->setMinimumWidth(110);
    USBWriteGB->setEnabled(false); // until a stick is chosen
    USBStickRG = new TRadioGroup(QStringLiteral("USB Stick"), toolsPage);
    USBStickRG->setObjectName(QStringLiteral("USBStickRG"));
    USBStickRG->setMinimumWidth(150);
    EnableWriteUSBpum = new QMenu(USBStickRG);
    EnableWriteUSBpum->setObjectName(QStringLiteral("EnableWriteUSBpum"));
    EnableWritetoUSB1 = EnableWriteUSBpum->addAction(QStringLiteral("Enable Write to USB"));
    EnableWritetoUSB1->setObjectName(QStringLiteral("EnableWritetoUSB1"));
    USBStickRG->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(USBStickRG, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { EnableWriteUSBpum->popup(USBStickRG->mapToGlobal(p)); });

    WriteProgressPB = new QProgressBar(toolsPage);
    WriteProgressPB->setObjectName(QStringLiteral("WriteProgressPB"));
    WriteProgressPB->setRange(0, 1000); // per mille: a file over 2 GiB fits too
    WriteProgressPB->setMaximumWidth(160);
    WriteProgressPB->hide();
    CancelWriteGB = new QToolButton(toolsPage);
    CancelWriteGB->setObjectName(QStringLiteral("CancelWriteGB"));
    CancelWriteGB->setText(QStringLiteral("Cancel"));
    CancelWriteGB->setAutoRaise(true); // flat, as the status bar's other parts
    CancelWriteGB->setToolTip(QStringLiteral("Stop writing; the USB stick keeps what it had"));
    CancelWriteGB->hide();
    connect(CancelWriteGB, &QToolButton::clicked, this, [this] { CancelWrite(); });
    // Shows the bar and Cancel 400 ms after a write starts. SetWriting(false) stops the timer, so
    // a quicker write never shows them.
    FSlowWrite = new QTimer(this);
    FSlowWrite->setSingleShot(true);
    FSlowWrite->setInterval(400);
    connect(FSlowWrite, &QTimer::timeout, this, [this] {
        WriteProgressPB->show();
        CancelWriteGB->show();
    });

    USBDelayTimer = new QTimer(this);
    USBDelayTimer->setObjectName(QStringLiteral("USBDelayTimer"));
    // ShowSticks starts and stops this timer as the stick list's TimerEnabled says.
    USBDelayTimer->setInterval(1000);
}

void TStickPanel::Connect() {
    // The watcher's arguments are not used. Only the fact that a stick arrived or left is passed
    // on.
    FUsb->SetOnUsbInsertion([this](TUsbClass*, const QString&, const QString&, const QString&) {
        // Guard must be set before a stick can arrive or leave, since it is called without a
        // check.
        Guard([&] { StickArrived(); });
    });
    FUsb->SetOnUsbRemoval([this](TUsbClass*, const QString&, const QString&, const QString&) {
        Guard([&] { StickRemoved(); });
    });
}

void TStickPanel::Start() {
    USBStickRG->ClearItems();
    USBWriteGB->setEnabled(false);
    FSticks->Start();
}

void TStickPanel::Stop() {
    USBDelayTimer->stop();
    // After Stop, the stick list no longer reaches the controls.
    FSticks->OnChanged = nullptr;
}

// The controls show what the stick list holds.
void TStickPanel::ShowSticks() {
    {
        // The blocker keeps the group from emitting signals while items and index are set, so
        // showing the list's choice never looks like a user's choice.
        const QSignalBlocker block(USBStickRG);
        // Items are replaced only when they differ, which keeps the group from rebuilding on every
        // change.
        if (USBStickRG->Items() != FSticks->Items())
            USBStickRG->SetItems(FSticks->Items());
        USBStickRG->SetItemIndex(FSticks->ItemIndex());
    }
    // The button's state is the window's, from the plan and the stick together.
    if (!FSticks->WriteCaption().isEmpty())
        USBWriteGB->setText(FSticks->WriteCaption());
    // Starting only when the timer is inactive keeps a running interval from restarting.
    if (FSticks->TimerEnabled() && !USBDelayTimer->isActive())
        USBDelayTimer->start();
    else if (!FSticks->TimerEnabled() && USBDelayTimer->isActive())
        USBDelayTimer->stop();
    emit Changed();
}

QString TStickPanel::ChosenRoot() const {
    return FSticks->xUSBDrv();
}

TStickChoice TStickPanel::Choice() const {
    TStickChoice c;
    c.Root = FSticks->xUSBDrv();
    c.Label = FSticks->ChosenLabel();
    c.WriteEnabled = FSticks->WriteEnabled();
    return c;
}

void TStickPanel::StickArrived() {
    FSticks->StickArrived();
}

void TStickPanel::StickRemoved() {
    FSticks->StickRemoved();
}

void TStickPanel::ChooseStick(int index) {
    FSticks->ChooseStick(index);
}

void TStickPanel::Tick() {
    FSticks->Tick();
}

void TStickPanel::EnableWrite() {
    FSticks->EnableWrite();
}

void TStickPanel::WriteApplication(const TWriteView& view) {
    if (RefusedWhileWriting())
        return;
    if (!view.Refusal.isEmpty()) {
        FServices.Dialogs->Message(view.Refusal, TMsgIcon::Error);
        emit WriteEnded(false);
        return;
    }
    Run(BeginApplicationWrite(*FSticks, *FServices.Dialogs, view.Request, FServices.ErrorLogPath));
}

void TStickPanel::WriteWipeFile(TStickWriteRequest request) {
    if (RefusedWhileWriting())
        return;
    Run(BeginWipeFileWrite(*FSticks, *FServices.Dialogs, std::move(request),
                           FServices.ErrorLogPath));
}

// The buttons are off while a write runs; any other way in gets this sentence.
bool TStickPanel::RefusedWhileWriting() {
    if (!Writing())
        return false;
    FServices.Dialogs->Message(usbtext::WriteRunning, TMsgIcon::Information);
    return true;
}

bool TStickPanel::Writing() const {
    return FJobs->Busy();
}

void TStickPanel::CancelWrite() {
    FJobs->Cancel();
}

void TStickPanel::CancelForClose() {
    FQuiet = true;
    FJobs->Cancel();
}

void TStickPanel::Run(TStickJobStart start) {
    // When the begin step already ended the job, no worker runs and WriteEnded carries that step's
    // Ok.
    if (const auto* ended = std::get_if<TStickWriteReport>(&start)) {
        emit WriteEnded(ended->Ok); // refused or declined; shown already where it says so
        return;
    }
    // Copied, so both lambdas own the job beyond this call.
    const TStickJob job = std::get<TStickJob>(start);
    const auto write = [this, job] {
        // The callback returns false once the runner is cancelled.
        return RunStickJob(*FWriter, job, [this](qint64 done, qint64 total) {
            FJobs->ReportProgress(done, total);
            return !FJobs->Cancelled();
        });
    };
    const auto done = [this, job](TStickWriteReport report) {
        Guard([&] { Ended(job, std::move(report)); });
    };
    // SetWriting runs only when the runner accepts the job.
    if (FJobs->Start<TStickWriteReport>(write, done))
        SetWriting(true);
}

void TStickPanel::Ended(const TStickJob& job, TStickWriteReport report) {
    // The writing state ends even when the window closes, so the bar and Cancel are hidden either
    // way.
    SetWriting(false);
    if (FQuiet) // the window closes; the history has the record
        return;
    // EndStickJob may change the report, and WriteEnded uses the Ok it returns.
    report =
        EndStickJob(*FSticks, *FServices.Dialogs, job, std::move(report), FServices.ErrorLogPath);
    emit WriteEnded(report.Ok);
}

// A bar for a write of a few megabytes (the total counts the read-back too); a small one
// that is still running after a moment gets it as well, slow sticks being slow.
void TStickPanel::ShowProgress(qint64 done, qint64 total) {
    // 8 MiB, twice 4 MiB, because the total counts both the copy and the read-back. So a 4 MiB
    // file reaches it.
    constexpr qint64 kLargeWrite = 2 * (qint64(4) << 20);
    // A progress report that arrives after the write ended is ignored.
    if (!Writing())
        return;
    if (total >= kLargeWrite && !WriteProgressPB->isVisible()) {
        WriteProgressPB->show();
        CancelWriteGB->show();
    }
    // The first half is the copy, the second the read-back that checks it.
    WriteProgressPB->setFormat(2 * done <= total ? QStringLiteral("Writing %p%")
                                                 : QStringLiteral("Checking %p%"));
    // Per mille, capped at 1000. For example, 3 MiB done of 8 MiB gives 375. A zero total gives 0
    // and skips the division.
    WriteProgressPB->setValue(total > 0 ? int(qMin<qint64>(1000, done * 1000 / total)) : 0);
}

void TStickPanel::SetWriting(bool on) {
    if (on) {
        // The bar restarts at 0 but stays hidden until FSlowWrite fires or a large total shows it.
        WriteProgressPB->setValue(0);
        FSlowWrite->start();
    } else {
        FSlowWrite->stop();
        WriteProgressPB->hide();
        CancelWriteGB->hide();
    }
    emit WritingChanged(on);
}

void TStickPanel::ShowFamilyButtons(tSystem s) {
    // The V8800 gets the serial box. Every other family gets the wipe button, labelled with its
    // name, in the same place.
    SerialNumberPanel->setVisible(s == stV8800);
    WriteWipeFileGB->setVisible(s != stV8800);
    if (s != stV8800)
        WriteWipeFileGB->setText(QStringLiteral("Create %1 wipe file").arg(SystemName(s)));
}
