// USB sticks: the stick list, the delayed file system read and writing to the stick.
#include "app/controls.h"
#include "app/main_window.h"
#include "app/pages/board_pages.h"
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
        connect(FBoards->Frame(s)->FilesonUSBSG, &QTableWidget::cellClicked, this,
                [this, s](int row, int column) {
                    Guard([&] { FamilyFrameFilesonUSBSGClickCell(s, row, column); });
                });
    }
    QTableWidget* dropTarget = FBoards->V8800Frame->FilesonUSBSG;
    dropTarget->setAcceptDrops(true);
    dropTarget->viewport()->setAcceptDrops(true);
    dropTarget->viewport()->installEventFilter(this);
    connect(FStickPanel, &TStickPanel::Changed, this, [this] { ShowWritePlan(); });
    connect(FBoards, &TBoardPages::SelectionChanged, this, [this] { ShowWritePlan(); });
}

bool TMainFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FBoards->V8800Frame->FilesonUSBSG->viewport()) {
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

// The page shown and its own selection; off the board pages nothing is selected.
TStickWriteRequest TMainFrm::WriteRequest() const {
    TStickWriteRequest request;
    const std::optional<tSystem> page = FBoards->CurrentFamily();
    request.Family = FamilyWrittenFrom(page);
    request.PcbVersion = FBoards->PcbVersionOf(request.Family);
    if (page)
        request.SourceFile = FBoards->Selection(*page, request.PcbVersion).SourceFile;
    return request;
}

void TMainFrm::ShowWritePlan() {
    FBoards->ShowWritePlan(FStickPanel->ChosenRoot(), FStickPanel->SerialNumberEDT->text());
}

void TMainFrm::USBWriteGBClick() {
    FStickPanel->WriteApplication(WriteRequest());
}

void TMainFrm::WriteWipeFileGBClick() {
    const QString wipe = FStickPanel->WriteWipeFile(WriteRequest());
    if (!wipe.isEmpty())
        FBoards->SetSourceFile(wipe);
}

void TMainFrm::FamilyFrameFilesonUSBSGClickCell(tSystem s, int row, int) {
    const int version = FBoards->PcbVersionOf(s);
    const std::optional<TStickGridPick> pick =
        StickGridClick(s, version, row, FStickPanel->ChosenRoot());
    if (!pick)
        return;
    FBoards->Frame(s)->FilesonPCSG->clearSelection();
    SetToolBarCaption(pick->Caption);
    FBoards->Select(s, version, {pick->SourceFile, pick->Caption});
}

void TMainFrm::V8800FrameFilesonUSBSGDragDrop(const QString& fileName) {
    FBoards->ChooseContainer(fileName, DroppedContainerCaption(QFileInfo(fileName).fileName()));
}

TUsbClass* TMainFrm::FUsb() const {
    return FStickPanel->Usb();
}

TUsbStickList* TMainFrm::Sticks() const {
    return FStickPanel->Sticks();
}
