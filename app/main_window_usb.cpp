// USB sticks: the stick list, the delayed file system read and writing to the stick.
#include "app/controls.h"
#include "app/main_window.h"
#include "app/pages/mail_page.h"
#include "app/pages/stick_actions.h"
#include "app/pages/stick_panel.h"
#include "platform/errors.h"
#include "platform/usb_devices.h"
#include "platform/user_dialogs.h"
#include "usb/stick_writer.h"
#include "usb/usb_class.h"
#include "usb/usb_stick_list.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTableWidget>
#include <QToolButton>

void TMainFrm::ConnectUsb() {
    TStickPanel& p = *FStickPanel;
    connect(p.USBStickRG, &TRadioGroup::Clicked, this,
            [this](int index) { Guard([&] { USBStickRGClick(index); }); });
    connect(p.USBDelayTimer, &QTimer::timeout, this,
            [this] { Guard([&] { USBDelayTimerTimer(); }); });
    connect(p.USBWriteGB, &QToolButton::clicked, this,
            [this] { Guard([&] { USBWriteGBClick(); }); });
    connect(p.WriteWipeFileGB, &QToolButton::clicked, this,
            [this] { Guard([&] { WriteWipeFileGBClick(); }); });
    connect(p.EnableWritetoUSB1, &QAction::triggered, this,
            [this] { Guard([&] { EnableWritetoUSB1Click(); }); });
    for (tSystem s : {stK310, stP310, stW310, stHX310}) {
        connect(Frame(s)->FilesonUSBSG, &QTableWidget::cellClicked, this,
                [this, s](int row, int column) {
                    Guard([&] { FamilyFrameFilesonUSBSGClickCell(s, row, column); });
                });
    }
    // A removal also moves the e-mail page off the stick, so the window's handler runs it.
    FUsb()->SetOnUsbRemoval([this](TUsbClass*, const QString&, const QString&, const QString&) {
        Guard([&] { UsbRemoved(); });
    });
    V8800Frame->FilesonUSBSG->setAcceptDrops(true);
    V8800Frame->FilesonUSBSG->viewport()->setAcceptDrops(true);
    V8800Frame->FilesonUSBSG->viewport()->installEventFilter(this);
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == V8800Frame->FilesonUSBSG->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* e = static_cast<QDropEvent*>(event);
            if (e->mimeData()->hasUrls())
                e->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            const QList<QUrl> urls = e->mimeData()->urls();
            if (!urls.isEmpty() && urls.first().isLocalFile()) {
                const QString file = urls.first().toLocalFile();
                Guard([&] { V8800FrameFilesonUSBSGDragDrop(file); });
                e->acceptProposedAction();
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The stick handlers forward to the stick panel.
void TMainFrm::UsbInserted() {
    FStickPanel->StickArrived();
}

void TMainFrm::UsbRemoved() {
    FStickPanel->StickRemoved();
    QStringList removable;
    FUsb()->GetDiskDrives(removable);
    FMailPage->StickRemoved(removable);
}

void TMainFrm::USBStickRGClick(int index) {
    FStickPanel->ChooseStick(index);
}

void TMainFrm::USBDelayTimerTimer() {
    FStickPanel->Tick();
}

void TMainFrm::EnableWritetoUSB1Click() {
    FStickPanel->EnableWrite();
}

TStickWriteRequest TMainFrm::WriteRequest() const {
    TStickWriteRequest request;
    const int page = PageSystem(AdvPager->currentIndex());
    request.Family = FamilyWrittenFrom(page < 0 ? std::nullopt : std::optional(tSystem(page)));
    request.PcbVersion = PcbVersionOf(request.Family);
    request.SourceFile = request.Family == stV8800 ? DirectoryBrowse.FileName : SourceFile;
    return request;
}

void TMainFrm::USBWriteGBClick() {
    FStickPanel->WriteApplication(WriteRequest());
}

void TMainFrm::WriteWipeFileGBClick() {
    const QString wipe = FStickPanel->WriteWipeFile(WriteRequest());
    if (!wipe.isEmpty())
        SourceFile = wipe;
}

void TMainFrm::FamilyFrameFilesonUSBSGClickCell(tSystem s, int row, int) {
    const std::optional<TStickGridPick> pick =
        StickGridClick(s, PcbVersionOf(s), row, FStickPanel->ChosenRoot());
    if (!pick)
        return;
    Frame(s)->FilesonPCSG->clearSelection();
    SetToolBarCaption(pick->Caption);
    SourceFile = pick->SourceFile;
}

void TMainFrm::V8800FrameFilesonUSBSGDragDrop(const QString& fileName) {
    SetToolBarCaption(DroppedContainerCaption(QFileInfo(fileName).fileName()));
    DirectoryBrowse.FileName = fileName;
}

TUsbClass* TMainFrm::FUsb() const {
    return FStickPanel->Usb();
}

TUsbStickList* TMainFrm::Sticks() const {
    return FStickPanel->Sticks();
}
