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

#include <QAction>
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

// The one place the screen is made to agree with the plan of the page shown and the
// chosen stick: caption, highlighted row, the line beside the button, the button.
void TMainFrm::ShowWritePlan() {
    const TWriteView view = FBoards->View(FStickPanel->Choice());
    FBoards->Render(view);
    FStickPanel->USBWriteGB->setEnabled(view.WriteEnabled && !FStickPanel->Writing());
}

// While a write runs nothing may change what it writes or where; a page may still be
// looked at.
void TMainFrm::StickWritingChanged(bool writing) {
    for (QWidget* c : {static_cast<QWidget*>(FBoards->BrowseFileGB),
                       static_cast<QWidget*>(FBoards->PCBVersionRG),
                       static_cast<QWidget*>(FStickPanel->USBStickRG),
                       static_cast<QWidget*>(FStickPanel->SerialNumberEDT),
                       static_cast<QWidget*>(FStickPanel->WriteWipeFileGB)})
        c->setEnabled(!writing);
    for (tSystem s : kSystems) {
        FBoards->Frame(s)->FilesonPCSG->setEnabled(!writing);
        FBoards->Frame(s)->FilesonUSBSG->setEnabled(!writing);
    }
    FStickPanel->EnableWritetoUSB1->setEnabled(!writing);
    ShowWritePlan();
    ShowStickFiles(false); // Eject's state
}

void TMainFrm::SerialNumberEDTChange() {
    FBoards->SetSerial(FStickPanel->SerialNumberEDT->text());
}

// The write runs on the panel's worker; AfterStickWrite follows its end (WriteEnded).
void TMainFrm::USBWriteGBClick() {
    FStickPanel->WriteApplication(FBoards->View(FStickPanel->Choice()));
}

// A wipe replaces the file on the stick, never the page's plan.
void TMainFrm::WriteWipeFileGBClick() {
    FStickPanel->WriteWipeFile(FBoards->View(FStickPanel->Choice()).Request);
}

// The grid shows the files on the stick, so a click chooses the file its row shows (another
// stick can then take a copy of it); the V8800 page writes from containers only.
void TMainFrm::FamilyFrameFilesonUSBSGClickCell(tSystem s, int row, int) {
    const std::optional<TStickFileReport> file = StickGrids().FileAt(s, row);
    FBoards->Frame(s)->FilesonPCSG->clearSelection();
    if (!file || s == stV8800 || !file->Problem.isEmpty())
        return;
    FBoards->SetSourceFile(file->Path); // the plan's caption and line then name it
}

void TMainFrm::V8800FrameFilesonUSBSGDragDrop(const QString& fileName) {
    FBoards->ChooseContainer(fileName);
}

TUsbClass* TMainFrm::FUsb() const {
    return FStickPanel->Usb();
}

TUsbStickList* TMainFrm::Sticks() const {
    return FStickPanel->Sticks();
}
