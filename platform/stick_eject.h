#pragma once

#include "platform/outcome.h"

#include <QString>

// Ejects the stick whose root is `root` so it can be pulled safely: Linux asks UDisks2 to
// unmount its file system and then to power the drive off; Windows asks the configuration
// manager to eject the stick's device. A refusal (a file still open on it, another program
// using it) fails with the system's reason; the stick then stays as it was.
TOutcome EjectStick(const QString& root);

#ifdef __linux__
// The same through the UDisks2 service on the bus at `busAddress` (empty: the system bus).
TOutcome EjectStickThroughUDisks(const QString& busAddress, const QString& root);
#endif
