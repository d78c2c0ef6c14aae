// The "eMail Files" page: the handlers forward to the mail page.
#include "app/controls.h"
#include "app/main_window.h"
#include "app/pages/mail_page.h"
#include "app/pages/stick_panel.h"
#include "usb/usb_class.h"
#include "usb/usb_stick_list.h"

#include <QAction>
#include <QCoreApplication>
#include <QListWidget>
#include <QToolButton>

void TMainFrm::EnterMailPage() {
    TUsbStickList& sticks = *FStickPanel->Sticks();
    QStringList removable;
    sticks.Usb().GetDiskDrives(removable);
    // A stick counts whether it arrived before the program started or after, chosen in the
    // "USB Stick" list or not: the chosen one, else the first one found.
    QString stick = sticks.xUSBDrv();
    if (stick == TUsbClass::NoDrive && !removable.isEmpty())
        stick = removable.first();
    const bool attached = sticks.USBAttached() || !removable.isEmpty();
    FMailPage->Enter({attached, stick, sticks.Usb().DiskSize(stick), DocsPathFileName,
                      QCoreApplication::applicationDirPath()},
                     removable);
}

void TMainFrm::MailRecipientListCGCheckBoxClick(int) {
    FMailPage->RecipientsChanged();
}

void TMainFrm::FileTypeCBCheckBoxClick(int) {
    FMailPage->FileTypesChanged();
}

void TMainFrm::CheckFileListBoxClickCheck() {
    FMailPage->FileTicksChanged();
}

void TMainFrm::CleareEmailMemoTextClick() {
    FMailPage->ClearNotes();
}

void TMainFrm::SendMailGBClick() {
    FMailPage->SendMail();
}

void TMainFrm::SMTPStatus(const QString& line) {
    FMailPage->AppendStatus(line);
}
