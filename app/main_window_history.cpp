// The stick tools: what is on the chosen stick (the USB grids), the write history window
// and ejecting the stick.
#include "app/controls.h"
#include "app/history_window.h"
#include "app/main_window.h"
#include "app/pages/board_pages.h"
#include "app/pages/stick_eject_flow.h"
#include "app/pages/stick_grid.h"
#include "app/pages/stick_panel.h"
#include "core/settings.h"
#include "platform/stick_eject.h"
#include "usb/usb_stick_list.h"

#include <QCheckBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

void TMainFrm::CreateStickTools() {
    FStickGrids = new TStickGrids([this](tSystem s) { return FBoards->Frame(s)->FilesonUSBSG; },
                                  FServices.HistoryPath, this);
    StickToolsPlace = new QWidget(ToolsPage);
    StickToolsPlace->setObjectName(QStringLiteral("StickToolsPlace"));
    auto* layout = new QVBoxLayout(StickToolsPlace);
    layout->setContentsMargins(0, 0, 0, 0);
    HistoryGB = MakeGlowButton(StickToolsPlace, "HistoryGB", QStringLiteral("History"));
    EjectGB = MakeGlowButton(StickToolsPlace, "EjectGB", QStringLiteral("Eject"));
    EjectAfterWritingCB = new QCheckBox(QStringLiteral("Eject after writing"), StickToolsPlace);
    EjectAfterWritingCB->setObjectName(QStringLiteral("EjectAfterWritingCB"));
    layout->addStretch(1);
    layout->addWidget(HistoryGB);
    layout->addWidget(EjectGB);
    layout->addWidget(EjectAfterWritingCB);
    layout->addStretch(1);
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
    EjectGB->setEnabled(!root.isEmpty() && root != QLatin1String("-"));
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
    EjectChosenStick(*Sticks(), *FServices.Dialogs, EjectStick, FServices.ErrorLogPath);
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
