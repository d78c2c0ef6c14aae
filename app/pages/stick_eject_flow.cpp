/*
 * Ejects the stick the list has chosen through the handed-in eject function, and reports the
 * outcome in a dialog. On failure the list is left as it was; on success the list drops the stick
 * before the user is told it can be pulled.
 */
#include "app/pages/stick_eject_flow.h"

#include "core/error_log.h"
#include "platform/errors.h"
#include "platform/user_dialogs.h"
#include "usb/usb_class.h"
#include "usb/usb_stick_list.h"

#include <QApplication>
#include <QDir>

QString ejecttext::Ejected(const QString& root) {
    return QStringLiteral("The USB stick %1 can be pulled out now")
        .arg(QDir::toNativeSeparators(root));
}

bool EjectChosenStick(TUsbStickList& sticks, TUserDialogs& dialogs, const TEjectStick& eject,
                      const QString& errorLogPath) {
    const QString root = sticks.xUSBDrv();
    // An empty root and the list's no-drive marker both mean that nothing is chosen, so nothing is
    // ejected.
    if (root.isEmpty() || root == TUsbClass::NoDrive || sticks.ItemIndex() < 0) {
        dialogs.Message(ejecttext::NoStickChosen, TMsgIcon::Information);
        return false;
    }
    // The unmount waits until the stick's cache is written out: seconds at most.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TOutcome ejected = eject(root);
    QApplication::restoreOverrideCursor();
    if (!ejected) {
        // The log gets the detailed reason when the outcome has one, and otherwise the text the
        // user sees.
        if (!errorLogPath.isEmpty())
            LogError(
                EInOutError(ejected.LogDetail.isEmpty() ? ejected.UserText : ejected.LogDetail),
                errorLogPath);
        dialogs.Message(ejected.UserText, TMsgIcon::Error);
        return false;
    }
    // Gone as a pulled stick is gone: nothing chosen, the list without it.
    sticks.StickRemoved();
    dialogs.Message(ejecttext::Ejected(root), TMsgIcon::Information);
    return true;
}
