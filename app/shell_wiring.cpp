/*
 * Connects the main window's handlers to the signals of its pages, timers, USB watcher and web
 * client, and runs each handler under TMainFrm::Guard. Handlers that take no arguments go through
 * OnClick here; the rest go through the window's own OnSignal. Per-family connections pick their
 * handler from a table of member pointers indexed by tSystem. Every QObject::connect here uses the
 * window as its context object, so Qt drops those connections when the window is destroyed.
 */
#include "app/shell_wiring.h"

#include "app/controls.h"
#include "app/main_window.h"
#include "app/pages/board_pages.h"
#include "app/pages/dev_tools_page.h"
#include "app/pages/empty_state.h"
#include "app/pages/mail_page.h"
#include "app/pages/stick_panel.h"
#include "app/pages/update_panel.h"
#include "app/pages/web_page.h"
#include "core/job_runner.h"
#include "usb/usb_class.h"
#include "web/Dropbox.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// A signal without arguments runs a handler under the error hook.
template <class S, class Signal>
void OnClick(TMainFrm& w, S* sender, Signal signal, void (TMainFrm::*handler)()) {
    // The lambda takes no arguments, which Qt allows for any signal, so values such as
    // textChanged's text or itemChanged's item are dropped. The handler pointer is captured by
    // value and the window by reference.
    QObject::connect(sender, signal, &w, [&w, handler] { w.Guard([&] { (w.*handler)(); }); });
}

void ConnectBoardPages(TMainFrm& w) {
    TBoardPages& b = w.Boards();
    w.OnSignal(w.AdvPager, &QTabWidget::currentChanged, &TMainFrm::AdvPagerChange);
    w.OnSignal(b.PCBVersionRG, &TRadioGroup::Clicked, &TMainFrm::PCBVersionRGClick);
    w.OnSignal(b.BrowseFileGB, &QToolButton::clicked, &TMainFrm::BrowseFileGBClick);
    // This is indexed by a tSystem value, so each handler's position must equal its family's enum
    // value. Being static, it can be used in the lambdas below without a capture.
    static constexpr void (TMainFrm::*handlers[kSystemCount])(int, int) = {
        &TMainFrm::V8800FrameFilesonPCSGClickCell, &TMainFrm::K310FrameFilesonPCSGClickCell,
        &TMainFrm::P310FrameFilesonPCSGClickCell, &TMainFrm::W310FrameFilesonPCSGClickCell,
        &TMainFrm::HX310FrameFilesonPCSGClickCell};
    for (tSystem s : kSystems) {
        // s is captured by value, so each frame's cell clicks reach the handler of its own family.
        QObject::connect(
            b.Frame(s)->FilesonPCSG, &QTableWidget::cellClicked, &w,
            [&w, s](int row, int column) { w.Guard([&] { (w.*handlers[s])(row, column); }); });
        // An empty listing's "Open Folder".
        QObject::connect(
            b.Frame(s), &TParameterFrame::OpenFolderRequested, &w, [&w](const QString& folder) {
                w.Guard([&] {
                    OpenFolderInFileManager(*w.Services().System, *w.Services().Dialogs, folder);
                });
            });
    }
    // A row picked with the keyboard reuses the cell-click handler with column 1. For example,
    // K310 with row 3 calls K310FrameFilesonPCSGClickCell(3, 1).
    b.OnKeyboardRow = [&w](tSystem s, int row) { w.Guard([&] { (w.*handlers[s])(row, 1); }); };
    w.OnSignal(w.DevTools().Write2HexGB, &QToolButton::clicked, &TMainFrm::Write2HexGBClick);
    w.OnSignal(w.DevTools().Write2DfuGB, &QToolButton::clicked, &TMainFrm::Write2DfuGBClick);
}

void ConnectUsb(TMainFrm& w) {
    TStickPanel& p = w.StickPanel();
    w.OnSignal(p.USBStickRG, &TRadioGroup::Clicked, &TMainFrm::USBStickRGClick);
    w.OnSignal(p.USBDelayTimer, &QTimer::timeout, &TMainFrm::USBDelayTimerTimer);
    w.OnSignal(p.USBWriteGB, &QToolButton::clicked, &TMainFrm::USBWriteGBClick);
    w.OnSignal(p.WriteWipeFileGB, &QToolButton::clicked, &TMainFrm::WriteWipeFileGBClick);
    w.OnSignal(p.EnableWritetoUSB1, &QAction::triggered, &TMainFrm::EnableWritetoUSB1Click);
    OnClick(w, p.SerialNumberEDT, &QLineEdit::textChanged, &TMainFrm::SerialNumberEDTChange);
    for (tSystem s : kSystems) {
        // Families without an application table get no click connection on their stick grid.
        if (!HasAppTable(s))
            continue; // the V8800 frame's stick grid takes dropped containers instead
        QObject::connect(w.Boards().Frame(s)->FilesonUSBSG, &QTableWidget::cellClicked, &w,
                         [&w, s](int row, int column) {
                             w.Guard([&] { w.FamilyFrameFilesonUSBSGClickCell(s, row, column); });
                         });
    }
    // The watcher's events go to the window's handlers: a removal also moves the e-mail page
    // off the stick.
    w.FUsb()->SetOnUsbInsertion([&w](TUsbClass*, const QString&, const QString&, const QString&) {
        // The watcher's sender and three string arguments are ignored; the handler takes none.
        w.Guard([&] { w.UsbInserted(); });
    });
    w.FUsb()->SetOnUsbRemoval([&w](TUsbClass*, const QString&, const QString&, const QString&) {
        w.Guard([&] { w.UsbRemoved(); });
    });
    w.Boards().OnContainerDropped = [&w](const QString& file) {
        w.Guard([&] { w.V8800FrameFilesonUSBSGDragDrop(file); });
    };
    QObject::connect(&p, &TStickPanel::Changed, &w, [&w] {
        // The write plan is refreshed first, outside the guard, and then the stick listing is
        // redrawn under it.
        w.ShowWritePlan();
        w.Guard([&] { w.ShowStickFiles(false); }); // a stick chosen, come or gone
    });
    OnClick(w, w.HistoryGB, &QToolButton::clicked, &TMainFrm::HistoryGBClick);
    OnClick(w, w.Eject1, &QAction::triggered, &TMainFrm::EjectGBClick);
    w.OnSignal(w.EjectAfterWritingCB, &QAction::toggled, &TMainFrm::EjectAfterWritingCBClick);
    // A change of board selection also refreshes the write plan, as a stick panel change does.
    QObject::connect(&w.Boards(), &TBoardPages::SelectionChanged, &w, [&w] { w.ShowWritePlan(); });
}

void ConnectMail(TMainFrm& w) {
    TMailPage& p = w.MailPage();
    w.OnSignal(p.MailRecipientListCG, &TCheckGroup::CheckBoxClick,
               &TMainFrm::MailRecipientListCGCheckBoxClick);
    w.OnSignal(p.FileTypeCB, &TCheckGroup::CheckBoxClick, &TMainFrm::FileTypeCBCheckBoxClick);
    OnClick(w, p.CheckFileListBox, &QListWidget::itemChanged,
            &TMainFrm::CheckFileListBoxClickCheck);
    OnClick(w, p.CleareEmailMemoText, &QAction::triggered, &TMainFrm::CleareEmailMemoTextClick);
    OnClick(w, p.SendMailGB, &QToolButton::clicked, &TMainFrm::SendMailGBClick);
    // Status lines from the mail page's job runner feed SMTPStatus.
    w.OnSignal(&p.Jobs(), &TJobRunner::StatusLine, &TMainFrm::SMTPStatus);
}

void ConnectUpdates(TMainFrm& w) {
    TUpdatePanel& p = w.UpdatePanel();
    OnClick(w, p.CheckVersion, &QAction::triggered, &TMainFrm::CheckVersionClick);
    OnClick(w, p.DebugLogging, &QAction::triggered, &TMainFrm::DebugLoggingClick);
    OnClick(w, p.AboutItem, &QAction::triggered, &TMainFrm::AboutItemClick);
    w.OnSignal(&w.WebUpdate1, &TWebUpdate::OnThreadUpdateDone,
               &TMainFrm::WebUpdate1ThreadUpdateDone);
    p.OnRestart = [&w] {
        // The flag must be set before close() ends the loop, because ProgramEntry reads the
        // restart request only after the loop returns.
        w.RestartRequested = true;
        w.close(); // ends the event loop; a splash still waiting is closed already
    };
}

void ConnectWeb(TMainFrm& w) {
    TWebPage& p = w.WebPanel();
    // cancel is passed by reference, so the window's handler can stop the download by setting it.
    w.Dropbox->OnDownloadProgress = [&w](TDropbox&, qint64 position, qint64 total, bool& cancel) {
        w.DropboxDownloadProgress(position, total, cancel);
    };
    // The web page's own handlers then run under the same error hook as the window's.
    p.Guard = [&w](const std::function<void()>& body) { w.Guard(body); };
    OnClick(w, p.DropBoxConnectGB, &QToolButton::clicked, &TMainFrm::DropBoxConnectGBClick);
    OnClick(w, p.DownloadAllGB, &QToolButton::clicked, &TMainFrm::DownloadAllGBClick);
}

} // namespace

// This must be called only once: a second call would add every QObject::connect here again and run
// each handler twice per signal.
void ConnectHandlers(TMainFrm& w) {
    ConnectBoardPages(w);
    ConnectUsb(w);
    ConnectMail(w);
    ConnectUpdates(w);
    ConnectWeb(w);
}
