// The program's own update: "Check for Updates", "Debug Logging" and the end of an update
// run, each forwarded to the update panel.
#include "app/main_window.h"
#include "app/pages/update_panel.h"

#include <QAction>

void TMainFrm::ConnectUpdates() {
    TUpdatePanel& p = *FUpdatePanel;
    connect(p.CheckVersion, &QAction::triggered, this,
            [this] { Guard([&] { CheckVersionClick(); }); });
    connect(p.DebugLogging, &QAction::triggered, this,
            [this] { Guard([&] { DebugLoggingClick(); }); });
    connect(&WebUpdate1, &TWebUpdate::OnThreadUpdateDone, this,
            [this](const tUpdateResult& r) { Guard([&] { WebUpdate1ThreadUpdateDone(r); }); });
    p.OnRestart = [this] {
        RestartRequested = true;
        close(); // ends the event loop; a splash still waiting is closed already
    };
}

void TMainFrm::CheckVersionClick() {
    FUpdatePanel->CheckForUpdates();
}

void TMainFrm::DebugLoggingClick() {
    FUpdatePanel->ToggleDebugLogging();
}

void TMainFrm::WebUpdate1ThreadUpdateDone(const tUpdateResult& result) {
    FUpdatePanel->UpdateDone(result, AboutBox);
}
