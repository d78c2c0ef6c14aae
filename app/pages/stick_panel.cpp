#include "app/pages/stick_panel.h"

#include "app/controls.h"
#include "app/pages/stick_actions.h"
#include "platform/errors.h"
#include "platform/usb_devices.h"
#include "platform/user_dialogs.h"
#include "usb/usb_class.h"
#include "usb/usb_stick_list.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TStickPanel::TStickPanel(TStickPanelServices services, QWidget* toolsPage)
    : QObject(toolsPage), FServices(std::move(services)) {
    BuildControls(toolsPage);
    // The services exist from the start, so no control can reach one that was never made.
    DriveProvider* drives = FServices.Drives;
    if (!drives) {
        FOwnDrives = CreatePlatformDriveProvider();
        drives = FOwnDrives.get();
    }
    DeviceMonitor* monitor = FServices.Monitor;
    if (!monitor) {
        FOwnMonitor = CreatePlatformDeviceMonitor();
        monitor = FOwnMonitor.get();
    }
    TRandom16* random = FServices.Random;
    if (!random) {
        FOwnRandom = std::make_unique<TSystemRandom16>();
        random = FOwnRandom.get();
    }
    FUsb = std::make_unique<TUsbClass>(*drives, *monitor);
    FSticks = std::make_unique<TUsbStickList>(*FUsb);
    FSticks->OnChanged = [this] { ShowSticks(); };
    // "CheckStickDrive ..." and "Testing ... Type is ..." are diagnostics: as boxes they
    // popped up seconds after a stick arrived and took the technician's next click.
    FSticks->OnNotice = [this](const QString& text) {
        if (FServices.DebugLog)
            FServices.DebugLog(text);
    };
    FWriter = std::make_unique<TStickWriter>(
        MakeWindowStickWriter(*FSticks, *FServices.Converter, *random));
    if (!FServices.HistoryPath.isEmpty())
        FWriter->RecordTo(TWriteHistory(FServices.HistoryPath));
    Connect();
}

TStickPanel::~TStickPanel() = default;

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

    USBDelayTimer = new QTimer(this);
    USBDelayTimer->setObjectName(QStringLiteral("USBDelayTimer"));
    USBDelayTimer->setInterval(1000);
}

void TStickPanel::Connect() {
    FUsb->SetOnUsbInsertion([this](TUsbClass*, const QString&, const QString&, const QString&) {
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
    FSticks->OnChanged = nullptr;
}

// The controls show what the stick list holds.
void TStickPanel::ShowSticks() {
    {
        const QSignalBlocker block(USBStickRG);
        if (USBStickRG->Items() != FSticks->Items())
            USBStickRG->SetItems(FSticks->Items());
        USBStickRG->SetItemIndex(FSticks->ItemIndex());
    }
    // The button's state is the window's, from the plan and the stick together.
    if (!FSticks->WriteCaption().isEmpty())
        USBWriteGB->setText(FSticks->WriteCaption());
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

bool TStickPanel::WriteApplication(const TWriteView& view) {
    if (!view.Refusal.isEmpty()) {
        FServices.Dialogs->Message(view.Refusal, MsgIcon::Error);
        return false;
    }
    return WriteApplicationToStick(*FSticks, *FWriter, *FServices.Dialogs, view.Request,
                                   FServices.ErrorLogPath)
        .Ok;
}

bool TStickPanel::WriteWipeFile(TStickWriteRequest request) {
    return WriteWipeFileToStick(*FSticks, *FWriter, *FServices.Dialogs, request,
                                FServices.ErrorLogPath)
        .Ok;
}

void TStickPanel::ShowFamilyButtons(tSystem s) {
    SerialNumberPanel->setVisible(s == stV8800);
    WriteWipeFileGB->setVisible(s != stV8800);
    if (s != stV8800)
        WriteWipeFileGB->setText(QStringLiteral("Create %1 wipe file").arg(SystemName(s)));
}
