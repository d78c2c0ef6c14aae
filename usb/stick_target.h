#pragma once

#include "platform/usb_devices.h"

#include <QString>
#include <optional>

// Which of the removable drives the system lists a root given by the user names: the
// folder the user typed (with or without a trailing separator, through a link, and on
// Windows in either letter case) and the listed root must be the same folder. A folder
// below a stick's root, or any other folder, names none.
std::optional<QString> ListedStickRoot(TDriveProvider& drives, const QString& root);
