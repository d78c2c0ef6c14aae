#include "mail/smtp_send.h"
#include "usb/stick_files.h"
#include "web/http_client.h"
  #  include "cli/cli_common.h" // layer-violation
