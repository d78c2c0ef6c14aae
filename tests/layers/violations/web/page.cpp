#include "web/web_index.h"
#include "app/pages/stick_panel.h" // layer-violation
