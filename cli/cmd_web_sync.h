#pragma once

#include <QString>

class TDropbox;
struct TDeployment;

namespace cli {
// web sync: the connect flow of the web update and, with `download`, the download run,
// with `documents` standing for the user's documents folder.
int CmdWebSync(TDropbox& box, const TDeployment& d, const QString& documents, bool download);
} // namespace cli
