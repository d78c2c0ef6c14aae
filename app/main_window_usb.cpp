// USB sticks: the stick list, the delayed file system read and writing to the stick.
#include "app/controls.h"
#include "app/main_window.h"
#include "app/pages/board_pages.h"
#include "app/pages/mail_page.h"
#include "app/pages/stick_actions.h"
#include "app/pages/stick_grid.h"
#include "app/pages/stick_panel.h"
#include "usb/stick_writer.h"
#include "usb/usb_class.h"
#include "usb/usb_stick_list.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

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

void TMainFrm::ShowWritePlan() {
    FBoards->ShowWritePlan(FStickPanel->ChosenRoot(), FStickPanel->SerialNumberEDT->text());
}

void TMainFrm::USBWriteGBClick() {
    AfterStickWrite(FStickPanel->WriteApplication(FBoards->WriteRequest()));
}

void TMainFrm::WriteWipeFileGBClick() {
    const QString wipe = FStickPanel->WriteWipeFile(FBoards->WriteRequest());
    if (!wipe.isEmpty())
        FBoards->SetSourceFile(wipe);
    AfterStickWrite(!wipe.isEmpty());
}

// The grid shows the files on the stick, so a click chooses the file its row shows (another
// stick can then take a copy of it); the V8800 page writes from containers only.
void TMainFrm::FamilyFrameFilesonUSBSGClickCell(tSystem s, int row, int) {
    const std::optional<TStickFileReport> file = StickGrids().FileAt(s, row);
    FBoards->Frame(s)->FilesonPCSG->clearSelection();
    if (!file || s == stV8800 || !file->Problem.isEmpty())
        return;
    const QString caption =
        QStringLiteral("Selected - ") + file->What() + QStringLiteral(" from USB Stick");
    SetToolBarCaption(caption);
    FBoards->Select(s, FBoards->PcbVersionOf(s), {file->Path, caption});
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
