/*
 * Builds the version texts from values compiled in through a generated header.
 */
#include "platform/version_info.h"

#include "platform/version_info_generated.h"

TVersionInfo TVersionInfo::Program() {
    return {QStringLiteral(ZENTRIVO_FILE_VERSION), QStringLiteral(ZENTRIVO_BUILD_DATE)};
}
