#pragma once

#include "platform/outcome.h"

#include <QString>
#include <functional>

class TUsbStickList;
class TUserDialogs;

// How a stick is ejected; the platform's EjectStick in the program, a stand-in in tests.
using TEjectStick = std::function<TOutcome(const QString& root)>;

// "Eject": ejects the chosen stick. Ejected: the user is told the stick can be pulled and
// the list is read again without it. Refused (a file open on it, another program using
// it): the system's reason in an error box, logged, and the stick stays listed and chosen.
// True when the stick was ejected.
bool EjectChosenStick(TUsbStickList& sticks, TUserDialogs& dialogs, const TEjectStick& eject,
                      const QString& errorLogPath);

// The texts of the eject.
namespace ejecttext {
QString Ejected(const QString& root);
inline const QString NoStickChosen = QStringLiteral("No USB Stick Selected");
} // namespace ejecttext
