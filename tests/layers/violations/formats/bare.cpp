#include "intelhex.h" // layer-violation
#include "formats/intelhex.h"
#include <QFile>
#include <cstdint>
