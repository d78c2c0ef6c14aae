// The board pages' and the Dev Tools' handlers: each forwards to its page object.
#include "app/main_window.h"
#include "app/pages/board_pages.h"
#include "app/pages/dev_tools_page.h"
#include "app/pages/mail_page.h"
#include "platform/user_dialogs.h"

#include <QTableWidget>
#include <QToolButton>

// The board pages check the index against the family of the page shown and relist that page; an
// index that fits no family changes nothing.
void TMainFrm::PCBVersionRGClick(int index) {
    FBoards->ChooseVersion(index);
}
void TMainFrm::K310FrameFilesonPCSGClickCell(int row, int) {
    FBoards->ChooseRow(stK310, row);
}
void TMainFrm::P310FrameFilesonPCSGClickCell(int row, int) {
    FBoards->ChooseRow(stP310, row);
}
void TMainFrm::W310FrameFilesonPCSGClickCell(int row, int) {
    FBoards->ChooseRow(stW310, row);
}
void TMainFrm::HX310FrameFilesonPCSGClickCell(int row, int) {
    FBoards->ChooseRow(stHX310, row);
}
// The V8800 page lists containers rather than application files, so its click goes to a separate
// chooser that takes no family argument.
void TMainFrm::V8800FrameFilesonPCSGClickCell(int row, int) {
    FBoards->ChooseContainerRow(row);
}

void TMainFrm::BrowseFileGBClick() {
    // A board page is showing, so its own browse flow runs; with no family page current the same
    // button picks an e-mail attachment instead.
    if (FBoards->CurrentFamily()) {
        FBoards->Browse();
        return;
    }
    // The e-mail page picks an attachment.
    FMailPage->BrowseAttachment(FBoards->ListPathFileName, FBoards->DirectoryBrowse.FileName);
}

void TMainFrm::Write2HexGBClick() {
    FDevTools->ConvertToHex();
}
void TMainFrm::Write2DfuGBClick() {
    FDevTools->ConvertToContainer();
}
