#include "cli/cli_common.h"
#include "usb/stick_writer.h"
#include "platform/console.h"
#include "app/program.h"
