#include "core/settings.h"
#include "platform/safe_write.h"
#include "usb/stick_writer.h" // layer-violation
#include "app/main_window.h"  // layer-violation
#include "platform/user_dialogs.h" // layer-violation
