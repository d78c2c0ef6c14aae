// The program's own update: "Check for Updates", "Debug Logging" and the end of an update
// run, each forwarded to the update panel.
#include "app/about_box.h"
#include "app/main_window.h"
#include "app/pages/update_panel.h"

#include <QAction>

void TMainFrm::CheckVersionClick() {
    FUpdatePanel->CheckForUpdates();
}

void TMainFrm::DebugLoggingClick() {
    FUpdatePanel->ToggleDebugLogging();
}

void TMainFrm::WebUpdate1ThreadUpdateDone(const TUpdateResult& result) {
    FUpdatePanel->UpdateDone(result, AboutBox);
}

void TMainFrm::AboutItemClick() {
    if (AboutBox)
        AboutBox->ShowAbout();
}
