/*
 * Builds the status bar's Help button and its menus, and runs the web update check behind them.
 * CheckForUpdates starts a threaded update. UpdateDone reports its end through the about box when
 * one is given, always in the state panel, and with a restart question after an install.
 */
#include "app/pages/update_panel.h"

#include "app/about_box.h"
#include "core/settings.h"
#include "platform/user_dialogs.h"
#include "update/version_check.h"
#include "update/web_update.h"

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

TUpdatePanel::TUpdatePanel(TUpdatePanelServices services, QStatusBar* statusBar, QLabel* statePanel)
    : QObject(statusBar), StatePanel(statePanel), FServices(std::move(services)) {
    CheckUpdatesPUM = new QMenu(statusBar);
    CheckUpdatesPUM->setObjectName(QStringLiteral("CheckUpdatesPUM"));
    CheckVersion = CheckUpdatesPUM->addAction(QStringLiteral("Check for Updates"));
    CheckVersion->setObjectName(QStringLiteral("CheckVersion"));
    DebugLogging = CheckUpdatesPUM->addAction(QStringLiteral("Debug Logging"));
    DebugLogging->setObjectName(QStringLiteral("DebugLogging"));
    DebugLogging->setCheckable(true);
    HelpGB = new QToolButton(statusBar);
    HelpGB->setObjectName(QStringLiteral("HelpGB"));
    HelpGB->setText(QStringLiteral("&Help"));
    HelpGB->setToolTip(QStringLiteral("Check for Updates, Debug Logging, About (Alt+H)"));
    HelpGB->setPopupMode(QToolButton::InstantPopup);
    HelpGB->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    HelpPUM = new QMenu(HelpGB);
    HelpPUM->setObjectName(QStringLiteral("HelpPUM"));
    // The same action objects sit in both menus, so their checked state is shared.
    HelpPUM->addAction(CheckVersion);
    HelpPUM->addAction(DebugLogging);
    HelpPUM->addSeparator();
    AboutItem = HelpPUM->addAction(QStringLiteral("About"));
    AboutItem->setObjectName(QStringLiteral("AboutItem"));
    HelpGB->setMenu(HelpPUM);
    // Panel 4 takes the rest of the bar: 50 pixels hold none of its texts.
    statusBar->removeWidget(StatePanel);
    StatePanel->setMinimumWidth(50);
    StatePanel->setMaximumWidth(QWIDGETSIZE_MAX);
    statusBar->addWidget(StatePanel, 1);
    StatePanel->show();
    statusBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        statusBar, &QWidget::customContextMenuRequested, this,
        [this, statusBar](const QPoint& p) { CheckUpdatesPUM->popup(statusBar->mapToGlobal(p)); });
}

void TUpdatePanel::Start() {
    // Debug logging starts off, with the menu check and the flag kept in step.
    DebugLogging->setChecked(false);
    DebugLog = false;
}

void TUpdatePanel::Configure(const TDeployment& deploy) {
    FServices.WebUpdate->Configure(deploy);
    FServices.WebUpdate->FTPPassive = true;
    const QVariant last = FServices.Info->ReturnVariable(ivLASTVERSIONCHECK);
    // Only a valid but empty stored value is replaced with the current time.
    if (last.isValid() && last.toString().isEmpty())
        FServices.Info->SetVariable(ivLASTVERSIONCHECK,
                                    FormatVersionCheck(QDateTime::currentDateTime()));
}

void TUpdatePanel::CheckForUpdates() {
    StatePanel->setText(kCheckingForUpdatesPanel);
    // When the update cannot be started, the panel shows that text instead of the checking text.
    if (!FServices.WebUpdate->DoThreadUpdate())
        StatePanel->setText(kUpdateAlreadyRunning);
}

void TUpdatePanel::ToggleDebugLogging() {
    DebugLog = !DebugLog;
    DebugLogging->setChecked(DebugLog);
    if (DebugLog) {
        // The log file name is set before logging is turned on.
        FServices.WebUpdate->SetLogFileName(FServices.UpdateLogFileName);
        FServices.WebUpdate->SetLogging(true);
    } else {
        FServices.WebUpdate->SetLogging(false);
    }
}

void TUpdatePanel::UpdateDone(const TUpdateResult& result, TAboutBox* aboutBox) {
    // With an about box, the box's check records the end. Without one, it is recorded through Info
    // with the current time.
    if (aboutBox) {
        // A visible box has its timer stopped and is closed as accepted.
        if (aboutBox->isVisible()) {
            aboutBox->Timer->stop();
            aboutBox->done(QDialog::Accepted);
        }
        aboutBox->Check.UpdateDone(result);
    } else {
        RecordUpdateEnd(*FServices.Info, result, QDateTime::currentDateTime());
    }
    StatePanel->setText(UpdateDonePanelText(result));
    StatePanel->setToolTip(StatePanel->text()); // a failure's reason is longer than the panel
    // Only an installed update leads to the restart question.
    if (result.End != ueInstalled)
        return;
    // OnRestart is called only on Yes, and only when it is set.
    if (FServices.Dialogs->Message(RestartQuestion(result), TMsgIcon::Confirmation,
                                   TMsgButtons::YesNo) == TMsgResult::Yes &&
        OnRestart)
        OnRestart();
}
