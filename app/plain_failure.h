#pragma once

#include "platform/outcome.h"

#include <QString>

// The words a failed network or file step is shown in: one plain sentence that says what
// failed and names the cause a technician can act on (server not found or not reachable,
// login refused, certificate not trusted, connection stalled or lost, disk full, no
// access), then "Details: " and the technical text as the core gave it. A failure whose
// cause is none of these keeps the core's own sentence, with its details after.
//
// `failed` says what did not work, as a sentence start: "The mail was not sent".
QString PlainFailureText(const QString& failed, const TOutcome& failure);

// The cause alone ("the mail server is not reachable"), or empty when none is recognised.
QString FailureCause(const TOutcome& failure);
