#include "app/main_window.h"
#include "platform/user_dialogs.h"
#include "usb/stick_writer.h"
#include <QMessageBox>
#include <QtWidgets/QTableWidget>
#include "cli/cli_common.h" // layer-violation
