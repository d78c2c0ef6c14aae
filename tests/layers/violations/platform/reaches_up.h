#pragma once
#include "platform/outcome.h"
#include "core/settings.h" // layer-violation
#include <QString>
