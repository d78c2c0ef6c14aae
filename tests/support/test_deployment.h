#pragma once

#include "core/deploy_constants.h"

// The compiled deployment with developer names the tests know.
inline TDeployment TestDeployment() {
    TDeployment d = TDeployment::Compiled();
    d.DeveloperComputerNames = {QStringLiteral("DEV-ONE"), QStringLiteral("DEV-TWO"),
                                QStringLiteral("DEV-THREE")};
    return d;
}
