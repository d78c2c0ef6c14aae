#include "usb/stick_files.h"
#include "formats/DFUFile.h"
#include "catalogue/catalogue.h"
#include "platform/user_dialogs.h"    // layer-violation
#include "platform/qt_user_dialogs.h" // layer-violation
#include <QMessageBox>                // layer-violation
#include <QTimer>
