#pragma once
#include <QtWidgets/QTableWidget> // layer-violation
#include <qwidget.h>              // layer-violation
#include "platform/file_requests.h"
