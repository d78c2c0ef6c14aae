// The stick tools: what is on the chosen stick (the USB grids), the write history window
// and ejecting the stick.
#include "app/history_window.h"
#include "app/main_window.h"
#include "app/pages/board_pages.h"
#include "app/pages/stick_eject_flow.h"
#include "app/pages/stick_grid.h"
#include "app/pages/stick_panel.h"
#include "core/settings.h"
#include "usb/usb_stick_list.h"

#include <QAction>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>

void TMainFrm::CreateStickTools() {
    FStickGrids = new TStickGrids([this](tSystem s) { return FBoards->Frame(s)->FilesonUSBSG; },
                                  FServices.HistoryPath, this);
    // The Tools row has no room to spare: "History" sits in the tool bar's free corner,
    // "Eject" beside the list's other stick actions.
    HistoryGB = new QToolButton(AdvToolBarPager1);
    HistoryGB->setObjectName(QStringLiteral("HistoryGB"));
    HistoryGB->setText(QStringLiteral("History"));
    HistoryGB->setToolButtonStyle(Qt::ToolButtonTextOnly);
    HistoryGB->setAutoRaise(true);
    AdvToolBarPager1->setCornerWidget(HistoryGB, Qt::TopLeftCorner);
    // The Tools row has no room for a check box: it is a checked item of the stick list's
    // pop-up menu, beside "Eject".
    QMenu* menu = FStickPanel->EnableWriteUSBpum;
    menu->addSeparator();
    Eject1 = menu->addAction(QStringLiteral("Eject"));
    Eject1->setObjectName(QStringLiteral("Eject1"));
    EjectAfterWritingCB = menu->addAction(QStringLiteral("Eject after writing"));
    EjectAfterWritingCB->setObjectName(QStringLiteral("EjectAfterWritingCB"));
    EjectAfterWritingCB->setCheckable(true);
    // The box shows the stored choice; the store is its one owner.
    if (FServices.Info)
        EjectAfterWritingCB->setChecked(
            FServices.Info->ReturnVariable(ivEJECTAFTERWRITING).toBool());
}

void TMainFrm::ShowStickFiles(bool again) {
    const std::optional<tSystem> family = FBoards->CurrentFamily();
    const QString root = FStickPanel->ChosenRoot();
    const QString product = FServices.Deploy.ProductFolderIn(DocsPathFileName);
    FStickGrids->Show(family, root, product, again);
    const bool chosen = !root.isEmpty() && root != QLatin1String("-");
    Eject1->setEnabled(chosen && !FStickPanel->Writing());
}

void TMainFrm::HistoryGBClick() {
    if (!FHistoryWindow)
        FHistoryWindow = new THistoryWindow(*FServices.Dialogs, FServices.HistoryPath,
                                            FServices.ErrorLogPath, this);
    else
        FHistoryWindow->Reload();
    FHistoryWindow->show();
    FHistoryWindow->raise();
}

void TMainFrm::EjectGBClick() {
    EjectChosenStick(*Sticks(), *FServices.Dialogs, FServices.Eject, FServices.ErrorLogPath);
    ShowStickFiles(false);
}

void TMainFrm::EjectAfterWritingCBClick(bool checked) {
    if (FServices.Info)
        FServices.Info->SetVariable(ivEJECTAFTERWRITING, checked);
}

void TMainFrm::AfterStickWrite(bool written) {
    if (written && EjectAfterWritingCB->isChecked()) {
        EjectGBClick();
        return;
    }
    ShowStickFiles(true);
}
